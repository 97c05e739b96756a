// The partition search of the high-quality BC1 encoder: for eight blocks at once (one block per vector lane), the
// cut of the 16 pixels, sorted along their principal axis, into the palette entries 0, 2, 3, 1 whose least-squares
// endpoints leave the smallest error. 969 cuts (i <= j <= k in 0..16).
// Included only by BC1HighQuality.cpp (which defines CutConstants, F8, I8 and AnyLane): once for baseline x86-64 and once inside an AVX2 target region, so the code
// must use nothing but the vector types below and the arguments. Neither build enables FMA contraction (AVX2 does not
// imply FMA), so both give the same results bit for bit; the test checks it.
//
// Pixels are centred on the block mean. With a_k the weight of endpoint 0 in pixel k (1, 2/3, 1/3 or 0 for the
// entries 0, 2, 3, 1) and s_n the sum of the first n sorted pixels, a cut (i, j, k) has S = 3 sum a_k x_k =
// s_i + s_j + s_k, its least-squares endpoints are mean + g0 S and mean - g1 S, and the error they leave is
// V - K |S|^2 (V the sum of |x|^2; K, g0 and g1 depend on the cut only). So the search maximises K |S|^2, under one
// condition: both endpoints must lie in 0..255 give or take a quantisation step, or clamping them would cost more
// than the cut saves. The condition is checked only when a lane's score improves, which after the first cuts is rare.
// A score must beat the best by a relative 2^-20 to count, so float noise never decides between cuts that are
// equal in exact arithmetic: the earlier cut in the table wins, and the table puts cuts with fewer pixels on the
// mixed entries first (those lose least to rounding).

static F8 Select(const I8 mask, const F8 yes, const F8 no)
{
	return reinterpret_cast<F8>((reinterpret_cast<I8>(yes) & mask) | (reinterpret_cast<I8>(no) & ~mask));
}

// prefix: [17][3][8] floats (prefix sums of the sorted centred pixels, channel, lane); mean: [3][8] the lanes' mean
// colours. Writes each lane's best cut (an index into the table).
static void SearchCuts(const float* prefix, const float* mean, const CutConstants& t, int32_t* bestCut)
{
	constexpr float kMargin = 2.0f;
	constexpr float kBetter = 1.0f + 1.0f / (1 << 20);
	F8 sums[17][3];
	for (int n = 0; n < 17; ++n)
	{
		for (int c = 0; c < 3; ++c)
		{
			__builtin_memcpy(&sums[n][c], prefix + (n * 3 + c) * 8, sizeof(F8));
		}
	}
	F8 means[3];
	for (int c = 0; c < 3; ++c)
	{
		__builtin_memcpy(&means[c], mean + c * 8, sizeof(F8));
	}

	F8 best = F8{} - 1.0f;
	F8 threshold = best;
	I8 bestIndex = I8{};
	// The table's order: k - i ascending, then i, then j; s_i + s_k is shared by the cuts of the inner loop.
	int p = 0;
	for (int mixed = 0; mixed <= 16; ++mixed)
	{
		for (int i = 0; i + mixed <= 16; ++i)
		{
			const int k = i + mixed;
			const F8 outer[3] = { sums[i][0] + sums[k][0], sums[i][1] + sums[k][1], sums[i][2] + sums[k][2] };
			for (int j = i; j <= k; ++j, ++p)
			{
				const F8 s[3] = { outer[0] + sums[j][0], outer[1] + sums[j][1], outer[2] + sums[j][2] };
				const F8 score = (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) * t.weights[p];
				I8 better = score > threshold;
				if (!AnyLane(better))
				{
					continue;
				}
				F8 lowest = means[0], highest = means[0];
				for (int c = 0; c < 3; ++c)
				{
					const F8 e0 = means[c] + s[c] * t.g0[p];
					const F8 e1 = means[c] - s[c] * t.g1[p];
					lowest = Select(e0 < lowest, e0, lowest);
					lowest = Select(e1 < lowest, e1, lowest);
					highest = Select(e0 > highest, e0, highest);
					highest = Select(e1 > highest, e1, highest);
				}
				better &= (lowest >= -kMargin) & (highest <= 255.0f + kMargin);
				best = Select(better, score, best);
				threshold = best * kBetter;
				bestIndex = (p & better) | (bestIndex & ~better);
			}
		}
	}
	__builtin_memcpy(bestCut, &bestIndex, sizeof(I8));
}
