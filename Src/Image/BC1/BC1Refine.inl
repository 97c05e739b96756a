// The refinement of the high-quality BC1 encoder: from a block's least-squares endpoints to its final words and
// indices, judged by the error of the block as the decoder of graphics hardware decodes it.
// Included only by BC1HighQuality.cpp (which defines Pixels, Candidate and the scalar helpers, and per instruction
// set Min): once for baseline x86-64 and once inside each wider target region. The vectors hold 16 squared
// distances that are whole numbers below 2^24, so every instruction set computes them, their minimum and their sum
// exactly, with or without fused multiply-adds (AVX-512 contracts): the results are the same bit for bit (the test
// compares the bytes).

// Squared distance over r, g, b of each pixel to one palette entry.
static F16 Distance(const Pixels& px, const int32_t* entry)
{
	const F16 dr = px.channel[0] - static_cast<float>(entry[0]);
	const F16 dg = px.channel[1] - static_cast<float>(entry[1]);
	const F16 db = px.channel[2] - static_cast<float>(entry[2]);
	return dr * dr + dg * dg + db * db;
}

// The sum of the sixteen distances, halving the vector each step: they are whole numbers, so the order of the
// additions does not matter (a plain loop would have to add one lane after another).
static int32_t Total(const F16 distances)
{
	using F8x = float __attribute__((vector_size(32)));
	using F4x = float __attribute__((vector_size(16)));
	const F8x eight = __builtin_shufflevector(distances, distances, 0, 1, 2, 3, 4, 5, 6, 7) +
		__builtin_shufflevector(distances, distances, 8, 9, 10, 11, 12, 13, 14, 15);
	const F4x four = __builtin_shufflevector(eight, eight, 0, 1, 2, 3) + __builtin_shufflevector(eight, eight, 4, 5, 6, 7);
	return static_cast<int32_t>((four[0] + four[2]) + (four[1] + four[3]));
}

// The sums of eight such vectors at once: two vectors are folded into one holding half a sum of each, three times
// over, so the additions of all eight run side by side. After the folds, lane pairs hold the vectors 0 4 2 6 1 5 3 7.
static void Totals(const F16 (&v)[8], int32_t out[8])
{
	const auto fold8 = [](const F16 a, const F16 b) {
		return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
			__builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
	};
	const auto fold4 = [](const F16 a, const F16 b) {
		return __builtin_shufflevector(a, b, 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27) +
			__builtin_shufflevector(a, b, 4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
	};
	const auto fold2 = [](const F16 a, const F16 b) {
		return __builtin_shufflevector(a, b, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29) +
			__builtin_shufflevector(a, b, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
	};
	const F16 all = fold2(fold4(fold8(v[0], v[1]), fold8(v[2], v[3])), fold4(fold8(v[4], v[5]), fold8(v[6], v[7])));
	const F16 pairs = __builtin_shufflevector(all, all, 0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14) +
		__builtin_shufflevector(all, all, 1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15);
	const I16 whole = __builtin_convertvector(pairs, I16);
	static constexpr int kVector[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
	for (int m = 0; m < 8; ++m)
	{
		out[kVector[m]] = whole[m];
	}
}

// The block for two endpoint words (already in the decoder's order) and each pixel's squared distance to each of
// their palette entries: each pixel takes its nearest entry (the lower index on ties).
static Candidate Nearest(const uint16_t w0, const uint16_t w1, const F16 (&distance)[4])
{
	F16 best = distance[0];
	I16 index = I16{};
	for (int j = 1; j < 4; ++j)
	{
		const I16 nearer = distance[j] < best;
		best = Min(distance[j], best);
		index = nearer ? I16{} + j : index;
	}
	Candidate result{ w0, w1, 0, Total(best) };
	for (int k = 0; k < 16; ++k)
	{
		result.indices |= static_cast<uint32_t>(index[k]) << (2 * k);
	}
	return result;
}

static Candidate Evaluate(const Pixels& px, uint16_t w0, uint16_t w1)
{
	int32_t palette[4][3];
	Palette(w0, w1, palette);
	const F16 distance[4] = { Distance(px, palette[0]), Distance(px, palette[1]), Distance(px, palette[2]),
		Distance(px, palette[3]) };
	return Nearest(w0, w1, distance);
}

// Evaluate's error alone.
static int32_t ErrorOf(const Pixels& px, uint16_t w0, uint16_t w1)
{
	int32_t palette[4][3];
	Palette(w0, w1, palette);
	F16 best = Distance(px, palette[0]);
	for (int j = 1; j < 4; ++j)
	{
		const F16 d = Distance(px, palette[j]);
		best = Min(d, best);
	}
	return Total(best);
}

// Each entry's distances from its channels' shares (below).
static void Distances(const F16 (&share)[4][3], F16 (&distance)[4])
{
	for (int e = 0; e < 4; ++e)
	{
		distance[e] = share[e][0] + share[e][1] + share[e][2];
	}
}

// The squared distance of each pixel to each palette entry, per channel.
static void Shares(const Pixels& px, const int32_t palette[4][3], F16 share[4][3])
{
	for (int e = 0; e < 4; ++e)
	{
		for (int c = 0; c < 3; ++c)
		{
			const F16 d = px.channel[c] - static_cast<float>(palette[e][c]);
			share[e][c] = d * d;
		}
	}
}

// From the cut's unrounded endpoints: rounded, then refined on the decoded error, since rounding each channel on its
// own is not always best for the decoded block. Per pass, each endpoint channel is moved one level (either endpoint up or down, or both apart), every move scored with the
// indices chosen again, and the best move that lowers the error is kept; at most four passes, ending early when one
// gains nothing. Taking each channel's best move at once instead converged to worse blocks (0.03 dB on ramps), and
// moving both endpoints together gained under 0.003 dB on the test pictures for a quarter of the time: neither is
// done. Indices are chosen once, at the end.
// A flat block (all sixteen pixels alike) gets the single-colour fit at once: it is the best block there is, since
// each channel's value is reached as nearly as any endpoint pair can, all by the same entry.
static Candidate Refine(const Pixels& px, const float* start0, const float* start1, const int32_t* mean, const bool flat)
{
	uint16_t s0, s1;
	SingleColourWords(mean, s0, s1);
	if (flat)
	{
		return Evaluate(px, s0, s1);
	}
	uint16_t w0 = Quantise(start0), w1 = Quantise(start1);
	int32_t palette[4][3];
	Palette(w0, w1, palette);
	F16 share[4][3];
	Shares(px, palette, share);
	F16 distance[4];
	Distances(share, distance);
	int32_t error = Total(Min(Min(distance[0], distance[1]), Min(distance[2], distance[3])));

	// A move changes one channel only: the other two channels' share of each pixel's distance to each entry stays,
	// and only the moved channel's four entries are decoded again. The order of the words does not matter for the
	// error (swapped words give the same four entries); equal words are scored in full.
	static constexpr int32_t kMoves[6][2] = { { 1, -1 }, { -1, 1 }, { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } };
	for (int pass = 0; pass < 4 && error > 0; ++pass)
	{
		int32_t q[2][3];
		Unpack(w0, q[0]);
		Unpack(w1, q[1]);
		int32_t bestError = error;
		int bestMove = 0;
		for (int c = 0; c < 3; ++c)
		{
			const int32_t top = c == 1 ? 63 : 31;
			const int c1 = c == 0 ? 1 : 0, c2 = c == 2 ? 1 : 2;
			F16 others[4];
			for (int e = 0; e < 4; ++e)
			{
				others[e] = share[e][c1] + share[e][c2];
			}
			// The moved channel's distances to the endpoints one level down, unmoved and one level up (levels outside
			// the range are never used), then each move's nearest entry from them and its two mixes; the six sums
			// together (one reduction).
			const int32_t level[2] = { q[0][c], q[1][c] };
			const bool sameOthers = q[0][c1] == q[1][c1] && q[0][c2] == q[1][c2];
			// The levels the moves reach, decoded eight at a time: lanes 0 to 5 of ends are endpoint 0 one level down,
			// unmoved and one level up, then the same for endpoint 1; lanes 0 to 5 of mix2 and mix3 are each move's
			// entries 2 and 3 ((2 a + b + 1) / 3 exactly: whole numbers below 2^10 divided in float and truncated).
			// Levels off the range decode to numbers that only moves ruled out below use.
			using I8 = int32_t __attribute__((vector_size(32)));
			using F8 = float __attribute__((vector_size(32)));
			static constexpr I8 kEndSide = { 0, 0, 0, 1, 1, 1, 0, 0 }, kEndStep = { -1, 0, 1, -1, 0, 1, 0, 0 };
			static constexpr I8 kStep0 = { 1, -1, -1, 1, 0, 0, 0, 0 }, kStep1 = { -1, 1, 0, 0, -1, 1, 0, 0 };
			const auto expand = [&](const I8 v) { return c == 1 ? (v << 2) | (v >> 4) : (v << 3) | (v >> 2); };
			const I8 endLevels = (I8{} + level[0]) + ((I8{} + (level[1] - level[0])) & -kEndSide) + kEndStep;
			const I8 moved0 = expand((I8{} + level[0]) + kStep0), moved1 = expand((I8{} + level[1]) + kStep1);
			const F8 sum2 = __builtin_convertvector(2 * moved0 + moved1 + 1, F8);
			const F8 sum3 = __builtin_convertvector(moved0 + 2 * moved1 + 1, F8);
			alignas(32) float ends[8], mix2[8], mix3[8];
			const F8 endValues = __builtin_convertvector(expand(endLevels), F8);
			const F8 mix2Values = __builtin_convertvector(__builtin_convertvector(sum2 / 3.0f, I8), F8);
			const F8 mix3Values = __builtin_convertvector(__builtin_convertvector(sum3 / 3.0f, I8), F8);
			__builtin_memcpy(ends, &endValues, sizeof(ends));
			__builtin_memcpy(mix2, &mix2Values, sizeof(mix2));
			__builtin_memcpy(mix3, &mix3Values, sizeof(mix3));
			F16 toEndpoint[6];
			for (int e = 0; e < 6; ++e)
			{
				const F16 diff = px.channel[c] - ends[e];
				toEndpoint[e] = diff * diff;
			}
			// Every move is scored, branch-free, and the ones off the range ruled out after the sums.
			F16 nearest[8];
			nearest[6] = nearest[7] = F16{};
#pragma GCC unroll 6
			for (int m = 0; m < 6; ++m)
			{
				const F16 d2 = px.channel[c] - mix2[m];
				const F16 d3 = px.channel[c] - mix3[m];
				const F16 a = others[0] + toEndpoint[kMoves[m][0] + 1];
				const F16 b = others[1] + toEndpoint[kMoves[m][1] + 4];
				const F16 x = others[2] + d2 * d2;
				const F16 y = others[3] + d3 * d3;
				nearest[m] = Min(Min(a, b), Min(x, y));
			}
			int32_t totals[8];
			Totals(nearest, totals);
			for (int m = 0; m < 6; ++m)
			{
				const int32_t n0 = level[0] + kMoves[m][0], n1 = level[1] + kMoves[m][1];
				int32_t e = n0 < 0 || n0 > top || n1 < 0 || n1 > top ? INT32_MAX : totals[m];
				if (sameOthers && n0 == n1 && e != INT32_MAX) [[unlikely]]
				{
					int32_t moved[3] = { q[0][0], q[0][1], q[0][2] };
					moved[c] = n0;
					e = ErrorOf(px, Pack(moved), Pack(moved));
				}
				if (e < bestError)
				{
					bestError = e;
					bestMove = 6 * c + m;
				}
			}
		}
		if (bestError >= error)
		{
			break;
		}
		error = bestError;
		const int c = bestMove / 6, m = bestMove % 6;
		q[0][c] += kMoves[m][0];
		q[1][c] += kMoves[m][1];
		w0 = Pack(q[0]);
		w1 = Pack(q[1]);
		Palette(w0, w1, palette);
		Shares(px, palette, share);
	}
	// The single-colour fit of the mean competes with the result (as a starting point for the moves it led to worse
	// blocks: 0.09 dB on photographs, 0.13 dB on ramps).
	if (ErrorOf(px, s0, s1) < error)
	{
		return Evaluate(px, s0, s1);
	}
	Distances(share, distance);
	return Nearest(w0, w1, distance);
}
