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

// The preparation of the search, eight blocks at once: each block's mean, its pixels centred on it, the principal
// axis of those (power iteration on the covariance, from its widest column, eight steps), the pixels sorted along it
// (stable: equal projections keep pixel order) and the prefix sums of the sorted pixels. pixels: [16][3][8] colour
// values (pixel, channel, lane); writes prefix [17][3][8] and mean [3][8]. Centred values are multiples of 1/16
// below 256, so the prefix sums are exact in any order.
static void SortAlongAxis(const float* pixels, float* prefix, float* mean)
{
	F8 centred[16][3];
	F8 means[3];
	for (int c = 0; c < 3; ++c)
	{
		F8 sum = F8{};
		for (int k = 0; k < 16; ++k)
		{
			__builtin_memcpy(&centred[k][c], pixels + (k * 3 + c) * 8, sizeof(F8));
			sum += centred[k][c];
		}
		means[c] = sum / 16.0f;
		for (int k = 0; k < 16; ++k)
		{
			centred[k][c] -= means[c];
		}
		__builtin_memcpy(mean + c * 8, &means[c], sizeof(F8));
	}

	F8 cov[3][3];
	for (int a = 0; a < 3; ++a)
	{
		for (int b = a; b < 3; ++b)
		{
			F8 sum = F8{};
			for (int k = 0; k < 16; ++k)
			{
				sum += centred[k][a] * centred[k][b];
			}
			cov[a][b] = sum;
			cov[b][a] = sum;
		}
	}
	F8 v[3] = { cov[0][0], cov[1][0], cov[2][0] };
	F8 widest = cov[0][0];
	for (int c = 1; c < 3; ++c)
	{
		const I8 wider = cov[c][c] > widest;
		widest = Select(wider, cov[c][c], widest);
		for (int a = 0; a < 3; ++a)
		{
			v[a] = Select(wider, cov[a][c], v[a]);
		}
	}
	for (int iteration = 0; iteration < 8; ++iteration)
	{
		F8 w[3], magnitude[3];
		for (int a = 0; a < 3; ++a)
		{
			w[a] = cov[a][0] * v[0] + cov[a][1] * v[1] + cov[a][2] * v[2];
			magnitude[a] = Select(w[a] < 0.0f, -w[a], w[a]);
		}
		F8 largest = Select(magnitude[1] > magnitude[0], magnitude[1], magnitude[0]);
		largest = Select(magnitude[2] > largest, magnitude[2], largest);
		// A lane whose covariance is zero (a flat block) keeps its vector.
		const I8 moving = largest > 0.0f;
		for (int a = 0; a < 3; ++a)
		{
			v[a] = Select(moving, w[a] / Select(moving, largest, F8{} + 1.0f), v[a]);
		}
	}

	F8 key[16];
	for (int k = 0; k < 16; ++k)
	{
		key[k] = centred[k][0] * v[0] + centred[k][1] * v[1] + centred[k][2] * v[2];
	}
	// Each pixel's place: the pixels before it in projection, ties in pixel order (masks count as -1).
	I8 rank[16];
	for (int k = 0; k < 16; ++k)
	{
		I8 count = I8{};
		for (int m = 0; m < 16; ++m)
		{
			count -= m < k ? key[m] <= key[k] : key[m] < key[k];
		}
		rank[k] = count;
	}
	for (int n = 0; n <= 16; ++n)
	{
		for (int c = 0; c < 3; ++c)
		{
			F8 sum = F8{};
			for (int k = 0; k < 16; ++k)
			{
				sum += Select(rank[k] < n, centred[k][c], F8{});
			}
			__builtin_memcpy(prefix + (n * 3 + c) * 8, &sum, sizeof(F8));
		}
	}
}
