// The refinement of the high-quality BC1 encoder: from a block's least-squares endpoints to its final words and
// indices, judged by the error of the block as the decoder of graphics hardware decodes it.
// Included only by BC1HighQuality.cpp (which defines Pixels, Candidate and the scalar helpers): once for baseline
// x86-64 and once inside each wider target region. The vectors hold 16 squared distances that are whole numbers
// below 2^24, so every instruction set computes them, their minimum and their sum exactly: the results are the same
// bit for bit (the test compares the bytes).

// Squared distance over r, g, b of each pixel to one palette entry.
static F16 Distance(const Pixels& px, const int32_t* entry)
{
	const F16 dr = px.channel[0] - static_cast<float>(entry[0]);
	const F16 dg = px.channel[1] - static_cast<float>(entry[1]);
	const F16 db = px.channel[2] - static_cast<float>(entry[2]);
	return dr * dr + dg * dg + db * db;
}

// The block for two endpoint words: each pixel takes its nearest palette entry (the lower index on ties).
static Candidate Evaluate(const Pixels& px, uint16_t w0, uint16_t w1)
{
	int32_t palette[4][3];
	Palette(w0, w1, palette);
	F16 best = Distance(px, palette[0]);
	I16 index = I16{};
	for (int j = 1; j < 4; ++j)
	{
		const F16 d = Distance(px, palette[j]);
		const I16 nearer = d < best;
		best = nearer ? d : best;
		index = nearer ? I16{} + j : index;
	}
	Candidate result{ w0, w1, 0, 0 };
	float error = 0;
	for (int k = 0; k < 16; ++k)
	{
		result.indices |= static_cast<uint32_t>(index[k]) << (2 * k);
		error += best[k];
	}
	result.error = static_cast<int32_t>(error);
	return result;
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
		best = d < best ? d : best;
	}
	float error = 0;
	for (int k = 0; k < 16; ++k)
	{
		error += best[k];
	}
	return static_cast<int32_t>(error);
}

// From the cut's unrounded endpoints: rounded, against the single-colour fit of the mean, then refined by two kinds
// of step that can only lower the error. First, with the indices fixed, each channel takes its best pair of levels
// near the least-squares endpoints (BestLevelsForIndices) and the palette chooses the indices again, until a round
// gains nothing. Then, since rounding each channel on its own is not always best for the decoded block, each
// endpoint channel is moved one level (either endpoint, or both together or apart) and the best move that lowers the
// decoded error is kept, until a pass gains nothing. Each loop runs at most four times.
static Candidate Refine(const Pixels& px, const float* start0, const float* start1, const int32_t* mean)
{
	Candidate best = Evaluate(px, Quantise(start0), Quantise(start1));
	{
		const SingleColourTable& table = SingleColours();
		int32_t q0[3], q1[3];
		for (int c = 0; c < 3; ++c)
		{
			const auto& pair = table.pair[c == 1 ? 1 : 0][mean[c]];
			q0[c] = pair[0];
			q1[c] = pair[1];
		}
		Keep(best, Evaluate(px, Pack(q0), Pack(q1)));
	}

	for (int round = 0; round < 4 && best.error > 0; ++round)
	{
		int32_t next[2][3];
		BestLevelsForIndices(px, best, next);
		const Candidate candidate = Evaluate(px, Pack(next[0]), Pack(next[1]));
		if (candidate.error >= best.error)
		{
			break;
		}
		best = candidate;
	}

	for (int pass = 0; pass < 4 && best.error > 0; ++pass)
	{
		int32_t q[2][3];
		Unpack(best.c0, q[0]);
		Unpack(best.c1, q[1]);
		static constexpr int32_t kMoves[8][2] = { { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 }, { 1, 1 }, { -1, -1 }, { 1, -1 }, { -1, 1 } };
		int32_t bestError = best.error;
		uint16_t words[2] = {};
		for (int c = 0; c < 3; ++c)
		{
			const int32_t top = c == 1 ? 63 : 31;
			for (const auto& move : kMoves)
			{
				int32_t n[2][3] = { { q[0][0], q[0][1], q[0][2] }, { q[1][0], q[1][1], q[1][2] } };
				n[0][c] += move[0];
				n[1][c] += move[1];
				if (n[0][c] < 0 || n[0][c] > top || n[1][c] < 0 || n[1][c] > top)
				{
					continue;
				}
				const int32_t error = ErrorOf(px, Pack(n[0]), Pack(n[1]));
				if (error < bestError)
				{
					bestError = error;
					words[0] = Pack(n[0]);
					words[1] = Pack(n[1]);
				}
			}
		}
		if (bestError >= best.error)
		{
			break;
		}
		best = Evaluate(px, words[0], words[1]);
	}
	return best;
}
