// The partition search of the high-quality BC1 encoder: for a group of kGroupLanes blocks, kVectorLanes at once (one
// block per vector lane), the cut of the 16 pixels, sorted along their principal axis, into the palette entries 0,
// 2, 3, 1 whose least-squares endpoints leave the smallest error. 969 cuts (i <= j <= k in 0..16).
// Included only by BC1HighQuality.cpp (which defines CutConstants, kGroupLanes, and per instruction set FV, IV,
// kVectorLanes and AnyGreater): for baseline x86-64 and AVX2 (8 lanes) and AVX-512 (16 lanes), so the code must use
// nothing but those and the arguments. Every lane runs the same operations in the same order whatever the width, and
// no build contracts multiplies and adds (AVX2 does not imply FMA; the AVX-512 region turns contraction off), so all
// give the same results bit for bit; the test checks it.
//
// Pixels are centred on the block mean. With a_k the weight of endpoint 0 in pixel k (1, 2/3, 1/3 or 0 for the
// entries 0, 2, 3, 1) and s_n the sum of the first n sorted pixels, a cut (i, j, k) has S = 3 sum a_k x_k =
// s_i + s_j + s_k, its least-squares endpoints are mean + g0 S and mean - g1 S, and the error they leave is
// V - K |S|^2 (V the sum of |x|^2; K, g0 and g1 depend on the cut only). The search scores each cut by K (S . v)^2
// instead, v the principal axis: the same fit with the endpoints held on the axis, one sum per cut instead of three
// (the chosen blocks differed by under 0.01 dB on the test pictures after refinement, for a fifth of the search's
// time). The winner's endpoints come from the full S. One condition: both endpoints must lie in 0..255 give or take a
// quantisation step, or clamping them would cost more than the cut saves. The condition is checked on each lane's
// winner, and on every improving cut only where a winner fails it (near 0 and 255).
// A score must beat the best by a relative 2^-20 to count, so float noise never decides between cuts that are
// equal in exact arithmetic: the earlier cut in the table wins, and the table puts cuts with fewer pixels on the
// mixed entries first (those lose least to rounding).

static FV Select(const IV mask, const FV yes, const FV no)
{
	return reinterpret_cast<FV>((reinterpret_cast<IV>(yes) & mask) | (reinterpret_cast<IV>(no) & ~mask));
}

// The search in two parts. The score alone, with no endpoint check, runs branch-free over all cuts (a compare and a
// select per cut on the loop's chain); its winner is checked once per lane afterwards. Only a vector with a lane
// whose winner fails the check runs the full search, which checks every cut that improves a lane; a lane keeps the
// first result when its winner passed. A winner that passes is nearly always the full search's too (records
// beaten by under 2^-20 can differ), and each lane's result depends on its own pixels only, whatever the vector
// width, so every build still gives the same bytes.
// prefix: [17][4][kGroupLanes] floats (prefix sums of the sorted centred pixels: r, g, b and the projection on the
// axis; then lane); mean: [3][kGroupLanes] the lanes' mean colours; both start at the first lane to search. Writes
// each lane's best cut (an index into the table).
constexpr float kEndpointMargin = 2.0f;
constexpr float kBetterBy = 1.0f + 1.0f / (1 << 20);

// The lanes whose endpoints mean + g0 S and mean - g1 S (S per channel) lie within 0..255 give or take the margin.
static IV InRange(const FV (&means)[3], const FV (&s)[3], const FV g0, const FV g1)
{
	FV lowest = means[0], highest = means[0];
	for (int c = 0; c < 3; ++c)
	{
		const FV e0 = means[c] + s[c] * g0;
		const FV e1 = means[c] - s[c] * g1;
		lowest = Select(e0 < lowest, e0, lowest);
		lowest = Select(e1 < lowest, e1, lowest);
		highest = Select(e0 > highest, e0, highest);
		highest = Select(e1 > highest, e1, highest);
	}
	return (lowest >= -kEndpointMargin) & (highest <= 255.0f + kEndpointMargin);
}

// InRange for each lane's own cut.
static IV EndpointsInRange(const FV (&sums)[17][4], const FV (&means)[3], const CutConstants& t, const IV cut)
{
	FV s[3], g0, g1;
	for (int lane = 0; lane < kVectorLanes; ++lane)
	{
		const int p = cut[lane];
		const int i = t.cuts[3 * p], j = t.cuts[3 * p + 1], k = t.cuts[3 * p + 2];
		for (int c = 0; c < 3; ++c)
		{
			s[c][lane] = sums[i][c][lane] + sums[k][c][lane] + sums[j][c][lane];
		}
		g0[lane] = t.g0[p];
		g1[lane] = t.g1[p];
	}
	return InRange(means, s, g0, g1);
}

static void SearchCuts(const float* prefix, const float* mean, const CutConstants& t, int32_t* bestCut)
{
	FV sums[17][4];
	for (int n = 0; n < 17; ++n)
	{
		for (int c = 0; c < 4; ++c)
		{
			__builtin_memcpy(&sums[n][c], prefix + (n * 4 + c) * kGroupLanes, sizeof(FV));
		}
	}
	FV means[3];
	for (int c = 0; c < 3; ++c)
	{
		__builtin_memcpy(&means[c], mean + c * kGroupLanes, sizeof(FV));
	}

	// The scores alone. The threshold is the best score times kBetterBy, kept as such so that the chain from one cut
	// to the next is a compare and a select.
	FV threshold = FV{} - 1.0f;
	IV fastIndex = IV{};
	int p = 0;
	for (int mixed = 0; mixed <= 16; ++mixed)
	{
		for (int i = 0; i + mixed <= 16; ++i)
		{
			const int k = i + mixed;
			const FV outer = sums[i][3] + sums[k][3];
			for (int j = i; j <= k; ++j, ++p)
			{
				const FV along = outer + sums[j][3];
				const FV score = along * along * t.weights[p];
				const IV better = score > threshold;
				threshold = Select(better, score * kBetterBy, threshold);
				fastIndex = (p & better) | (fastIndex & ~better);
			}
		}
	}
	const IV passed = EndpointsInRange(sums, means, t, fastIndex);
	bool allPassed = true;
	for (int lane = 0; lane < kVectorLanes; ++lane)
	{
		allPassed = allPassed && passed[lane] != 0;
	}
	if (allPassed)
	{
		__builtin_memcpy(bestCut, &fastIndex, sizeof(IV));
		return;
	}

	// The full search: the table's order (k - i ascending, then i, then j), s_i + s_k shared by the cuts of the
	// inner loop.
	FV best = FV{} - 1.0f;
	threshold = best;
	IV bestIndex = IV{};
	p = 0;
	for (int mixed = 0; mixed <= 16; ++mixed)
	{
		for (int i = 0; i + mixed <= 16; ++i)
		{
			const int k = i + mixed;
			const FV outer = sums[i][3] + sums[k][3];
			for (int j = i; j <= k; ++j, ++p)
			{
				const FV along = outer + sums[j][3];
				const FV score = along * along * t.weights[p];
				if (!AnyGreater(score, threshold))
				{
					continue;
				}
				const FV s[3] = { sums[i][0] + sums[k][0] + sums[j][0], sums[i][1] + sums[k][1] + sums[j][1],
					sums[i][2] + sums[k][2] + sums[j][2] };
				const IV better = (score > threshold) & InRange(means, s, FV{} + t.g0[p], FV{} + t.g1[p]);
				best = Select(better, score, best);
				threshold = best * kBetterBy;
				bestIndex = (p & better) | (bestIndex & ~better);
			}
		}
	}
	bestIndex = (fastIndex & passed) | (bestIndex & ~passed);
	__builtin_memcpy(bestCut, &bestIndex, sizeof(IV));
}

// The preparation of the search, a vector of blocks at once: each block's mean, its pixels centred on it, the principal
// axis of those (power iteration on the covariance, from its widest column, eight steps), the pixels sorted along it
// (stable: equal projections keep pixel order) and the prefix sums of the sorted pixels and of their projections.
// pixels: [16][3][kGroupLanes] colour values (pixel, channel, lane); writes prefix [17][4][kGroupLanes] and mean
// [3][kGroupLanes]; all start at the first lane to prepare. Centred values are multiples of 1/16
// below 256, so their prefix sums are exact in any order; the projections are summed in pixel order in every build.
static void SortAlongAxis(const float* pixels, float* prefix, float* mean)
{
	FV centred[16][3];
	FV means[3];
	for (int c = 0; c < 3; ++c)
	{
		FV sum = FV{};
		for (int k = 0; k < 16; ++k)
		{
			__builtin_memcpy(&centred[k][c], pixels + (k * 3 + c) * kGroupLanes, sizeof(FV));
			sum += centred[k][c];
		}
		means[c] = sum / 16.0f;
		for (int k = 0; k < 16; ++k)
		{
			centred[k][c] -= means[c];
		}
		__builtin_memcpy(mean + c * kGroupLanes, &means[c], sizeof(FV));
	}

	FV cov[3][3];
	for (int a = 0; a < 3; ++a)
	{
		for (int b = a; b < 3; ++b)
		{
			FV sum = FV{};
			for (int k = 0; k < 16; ++k)
			{
				sum += centred[k][a] * centred[k][b];
			}
			cov[a][b] = sum;
			cov[b][a] = sum;
		}
	}
	FV v[3] = { cov[0][0], cov[1][0], cov[2][0] };
	FV widest = cov[0][0];
	for (int c = 1; c < 3; ++c)
	{
		const IV wider = cov[c][c] > widest;
		widest = Select(wider, cov[c][c], widest);
		for (int a = 0; a < 3; ++a)
		{
			v[a] = Select(wider, cov[a][c], v[a]);
		}
	}
	for (int iteration = 0; iteration < 8; ++iteration)
	{
		FV w[3], magnitude[3];
		for (int a = 0; a < 3; ++a)
		{
			w[a] = cov[a][0] * v[0] + cov[a][1] * v[1] + cov[a][2] * v[2];
			magnitude[a] = Select(w[a] < 0.0f, -w[a], w[a]);
		}
		FV largest = Select(magnitude[1] > magnitude[0], magnitude[1], magnitude[0]);
		largest = Select(magnitude[2] > largest, magnitude[2], largest);
		// A lane whose covariance is zero (a flat block) keeps its vector.
		const IV moving = largest > 0.0f;
		for (int a = 0; a < 3; ++a)
		{
			v[a] = Select(moving, w[a] / Select(moving, largest, FV{} + 1.0f), v[a]);
		}
	}

	FV key[16];
	for (int k = 0; k < 16; ++k)
	{
		key[k] = centred[k][0] * v[0] + centred[k][1] * v[1] + centred[k][2] * v[2];
	}
	// Each pixel's place: the pixels before it in projection, ties in pixel order (masks count as -1).
	IV rank[16];
	for (int k = 0; k < 16; ++k)
	{
		IV count = IV{};
		for (int m = 0; m < 16; ++m)
		{
			count -= m < k ? key[m] <= key[k] : key[m] < key[k];
		}
		rank[k] = count;
	}
	for (int n = 0; n <= 16; ++n)
	{
		for (int c = 0; c < 4; ++c)
		{
			FV sum = FV{};
			for (int k = 0; k < 16; ++k)
			{
				sum += Select(rank[k] < n, c < 3 ? centred[k][c] : key[k], FV{});
			}
			__builtin_memcpy(prefix + (n * 4 + c) * kGroupLanes, &sum, sizeof(FV));
		}
	}
}

// Both over a whole group, a vector at a time.
static void SortGroup(const float* pixels, float* prefix, float* mean)
{
	for (int lane = 0; lane < kGroupLanes; lane += kVectorLanes)
	{
		SortAlongAxis(pixels + lane, prefix + lane, mean + lane);
	}
}

static void SearchGroup(const float* prefix, const float* mean, const CutConstants& t, int32_t* bestCut)
{
	for (int lane = 0; lane < kGroupLanes; lane += kVectorLanes)
	{
		SearchCuts(prefix + lane, mean + lane, t, bestCut + lane);
	}
}
