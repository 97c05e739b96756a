// The vectorised BC1 colour-block encoder, written once over a small set of lane operations (V) so that the SSE4.1
// (4 blocks per vector) and AVX2 (8 blocks per vector) builds share every line of the arithmetic.
// Included only by BC1SSE41.cpp and BC1AVX2.cpp, inside their target region and after all other headers, so the
// instantiations are compiled for that instruction set; V is local to each file, which keeps them apart.
//
// One SIMD lane holds one block. Why the result equals the scalar reference bit for bit:
// - Sums over 16 pixels of 8-bit values: Sx, Sy <= 4080 and Sxx, Sxy <= 1040400, so 16 * Sxy, Sx * Sy and the
//   differences N and D lie below 2^24 in magnitude: exact in 32-bit lanes.
// - B = Sy * Sxx - Sx * Sxy and B + N * end reach about 2^33, so they are formed in doubles from those integers:
//   every product and sum is an integer below 2^53, hence exact.
// - The quotient (B + N * end) / D, rounded once by the division, is never rounded across an integer: a non-integer
//   quotient lies at least 1/D >= 2^-24 from the next integer while the rounding error is below 2^-44 for values
//   under 256. So floor(quotient) is exact there; beyond 255 or below 0 the clamp decides, and truncation toward
//   zero and floor agree after clamping to 0..255.
// - Palette search: for entry j the lane value 4 * (|p_j|^2 - 2 p_j.c + bias) + j orders the entries exactly as the
//   squared distances do (|c|^2 is common to all four) and breaks ties towards the lower index; a plain integer
//   min then yields the index in its two low bits. Products go through 16-bit multiply-add (8 * p <= 2040).

template <class V>
struct BC1Kernel
{
	using I = typename V::I;

	// 2^18 exceeds the largest |c|^2 = 195075, keeping every lane value positive (at most about 1.9e6).
	static constexpr int32_t kBias = 1 << 18;

	// Encodes V::kLanes consecutive tiles starting at topLeft.
	static void EncodeGroup(const Color* topLeft, const size_t rowPitch, uint8_t* out, const size_t blockStride)
	{
		I px[16];
		V::LoadTiles(topLeft, rowPitch, px);

		I lowest = px[0], highest = px[0];
		for (int k = 1; k < 16; ++k)
		{
			lowest = V::MinU8(lowest, px[k]);
			highest = V::MaxU8(highest, px[k]);
		}
		const I byteMask = V::Set1(0xFF);
		const I minR = V::And(lowest, byteMask);
		const I minG = V::And(V::template Srli<8>(lowest), byteMask);
		const I minB = V::And(V::template Srli<16>(lowest), byteMask);
		const I maxR = V::And(highest, byteMask);
		const I maxG = V::And(V::template Srli<8>(highest), byteMask);
		const I maxB = V::And(V::template Srli<16>(highest), byteMask);
		const I rangeR = V::Sub(maxR, minR);
		const I rangeG = V::Sub(maxG, minG);
		const I rangeB = V::Sub(maxB, minB);

		// Principal channel, earlier channel winning ties: r unless g or b is strictly wider, then g unless b is
		// strictly wider than g.
		const I allOnes = V::CmpEq(byteMask, byteMask);
		const I isR = V::AndNot(V::Or(V::CmpGt(rangeG, rangeR), V::CmpGt(rangeB, rangeR)), allOnes);
		const I isB = V::AndNot(isR, V::CmpGt(rangeB, rangeG));
		const I isG = V::AndNot(V::Or(isR, isB), allOnes);

		// Byte-shuffle controls per lane. x is the principal channel, y1 and y2 the other two in r, g, b order.
		// X: x in the low 16 bits; Y: y1 low, y2 high; XH: x in the high 16 bits. 0x80 bytes give zero, and the
		// lane base points each 32-bit element at its own pixel.
		const I laneBase = V::LaneByteBase();
		const I controlX = V::Add(Select(isR, isG, 0x80808000, 0x80808001, 0x80808002), laneBase);
		const I controlY = V::Add(Select(isR, isG, 0x80028001, 0x80028000, 0x80018000), laneBase);
		const I controlXH = V::Add(Select(isR, isG, 0x80008080, 0x80018080, 0x80028080), laneBase);

		I sx = V::Zero(), sy = V::Zero(), sxx = V::Zero(), sxy1 = V::Zero(), sxy2 = V::Zero();
		for (int k = 0; k < 16; ++k)
		{
			const I x = V::Shuffle8(px[k], controlX);
			const I y = V::Shuffle8(px[k], controlY);
			const I xh = V::Shuffle8(px[k], controlXH);
			sx = V::Add(sx, x);
			sy = V::Add(sy, y);	// two 16-bit sums that never carry (at most 4080)
			sxx = V::Add(sxx, V::Madd16(x, x));
			sxy1 = V::Add(sxy1, V::Madd16(y, x));
			sxy2 = V::Add(sxy2, V::Madd16(y, xh));
		}
		const I sy1 = V::And(sy, V::Set1(0xFFFF));
		const I sy2 = V::template Srli<16>(sy);

		const I maxX = V::Blend(V::Blend(maxB, maxG, isG), maxR, isR);
		const I minX = V::Blend(V::Blend(minB, minG, isG), minR, isR);
		const I minY1 = V::Blend(minR, minG, isR);
		const I maxY1 = V::Blend(maxR, maxG, isR);
		const I minY2 = V::Blend(minB, minG, isB);
		const I maxY2 = V::Blend(maxB, maxG, isB);

		const I n1 = V::Sub(V::template Slli<4>(sxy1), V::MulLo32(sx, sy1));
		const I n2 = V::Sub(V::template Slli<4>(sxy2), V::MulLo32(sx, sy2));
		I d = V::Sub(V::template Slli<4>(sxx), V::MulLo32(sx, sx));
		// D is 0 only in flat tiles, where every channel takes the constant branch below; keep the division tame.
		d = V::Blend(d, V::Set1(1), V::CmpEq(d, V::Zero()));

		I e0y1, e1y1, e0y2, e1y2;
		V::FitEndpoints(sy1, sxx, sx, sxy1, n1, d, maxX, minX, e0y1, e1y1);
		V::FitEndpoints(sy2, sxx, sx, sxy2, n2, d, maxX, minX, e0y2, e1y2);
		const I flatY1 = V::CmpEq(minY1, maxY1);
		const I flatY2 = V::CmpEq(minY2, maxY2);
		e0y1 = V::Blend(e0y1, minY1, flatY1);
		e1y1 = V::Blend(e1y1, minY1, flatY1);
		e0y2 = V::Blend(e0y2, minY2, flatY2);
		e1y2 = V::Blend(e1y2, minY2, flatY2);

		I e0[3], e1[3];
		e0[0] = V::Blend(e0y1, maxX, isR);
		e0[1] = V::Blend(V::Blend(e0y2, e0y1, isR), maxX, isG);
		e0[2] = V::Blend(e0y2, maxX, isB);
		e1[0] = V::Blend(e1y1, minX, isR);
		e1[1] = V::Blend(V::Blend(e1y2, e1y1, isR), minX, isG);
		e1[2] = V::Blend(e1y2, minX, isB);

		// Palette entries as (8r | 8b << 16), 8g and the constant 4 * (|p|^2 + bias) + j; r and b pair up because
		// a pixel's bytes give r | b << 16 under one mask.
		I paletteRB[4], paletteG[4], paletteK[4];
		for (int j = 0; j < 4; ++j)
		{
			I channel[3];
			for (int c = 0; c < 3; ++c)
			{
				if (j < 2)
				{
					channel[c] = j == 0 ? e0[c] : e1[c];
				}
				else
				{
					const I& near = j == 2 ? e0[c] : e1[c];
					const I& far = j == 2 ? e1[c] : e0[c];
					channel[c] = Div3(V::Add(V::Add(near, near), far));
				}
			}
			const I rb = V::Or(channel[0], V::template Slli<16>(channel[2]));
			const I norm = V::Add(V::Madd16(rb, rb), V::Madd16(channel[1], channel[1]));
			paletteRB[j] = V::template Slli<3>(rb);
			paletteG[j] = V::template Slli<3>(channel[1]);
			paletteK[j] = V::Add(V::template Slli<2>(norm), V::Set1(4 * kBias + j));
		}

		// Pixels from 15 down to 0, so that shifting the word left by 2 per pixel leaves pixel k at bits 2k.
		const I rbMask = V::Set1(0x00FF00FF);
		const I three = V::Set1(3);
		I indices = V::Zero();
		for (int k = 15; k >= 0; --k)
		{
			const I rb = V::And(px[k], rbMask);
			const I g = V::And(V::template Srli<8>(px[k]), byteMask);
			I best = V::Sub(paletteK[0], V::Add(V::Madd16(rb, paletteRB[0]), V::Madd16(g, paletteG[0])));
			for (int j = 1; j < 4; ++j)
			{
				best = V::Min32(best,
					V::Sub(paletteK[j], V::Add(V::Madd16(rb, paletteRB[j]), V::Madd16(g, paletteG[j]))));
			}
			indices = V::Or(V::template Slli<2>(indices), V::And(best, three));
		}

		const I c0 = Quantise565(e0);
		const I c1 = Quantise565(e1);
		const I greater = V::CmpGt(c0, c1);
		const I equal = V::CmpEq(c0, c1);
		const I less = V::AndNot(V::Or(greater, equal), allOnes);
		const I greenBit = V::And(equal, V::Set1(0x20));
		const I colour0 = V::Or(V::Blend(c0, c1, less), greenBit);
		const I colour1 = V::AndNot(greenBit, V::Blend(c1, c0, less));
		indices = V::Xor(indices, V::And(less, V::Set1(0x55555555)));
		V::StoreBlocks(out, blockStride, V::Or(colour0, V::template Slli<16>(colour1)), indices);
	}

	// Per lane: a when isR, b when isG, else c.
	static I Select(const I isR, const I isG, const int32_t a, const int32_t b, const int32_t c)
	{
		return V::Blend(V::Blend(V::Set1(c), V::Set1(b), isG), V::Set1(a), isR);
	}

	// x / 3 for 0 <= x < 2^16: 0xAAAB / 2^17 is 1/3 closely enough that the product truncates to the quotient.
	static I Div3(const I x)
	{
		return V::template Srli<17>(V::MulLo32(x, V::Set1(0xAAAB)));
	}

	static I Quantise565(const I* e)
	{
		const I r = V::template Slli<8>(V::And(e[0], V::Set1(0xF8)));
		const I g = V::template Slli<3>(V::And(e[1], V::Set1(0xFC)));
		const I b = V::template Srli<3>(e[2]);
		return V::Or(V::Or(r, g), b);
	}
};

// Tile rows [tileRow0, tileRow1) of an image: whole groups of tiles through the vector kernel, the tiles left at
// the end of a row through the reference.
template <class V>
void EncodeBC1Rows(const Color* pixels, const uint32_t width, const uint32_t tileRow0, const uint32_t tileRow1,
	uint8_t* out, const size_t blockStride)
{
	const uint32_t tilesPerRow = width / 4;
	for (uint32_t ty = tileRow0; ty < tileRow1; ++ty)
	{
		const Color* row = pixels + static_cast<size_t>(ty) * 4 * width;
		uint8_t* rowOut = out + static_cast<size_t>(ty) * tilesPerRow * blockStride;
		uint32_t tx = 0;
		for (; tx + V::kLanes <= tilesPerRow; tx += V::kLanes)
		{
			BC1Kernel<V>::EncodeGroup(row + 4 * tx, width, rowOut + tx * blockStride, blockStride);
		}
		for (; tx < tilesPerRow; ++tx)
		{
			kvo::bc::EncodeBC1BlockReference(row + 4 * tx, width, rowOut + tx * blockStride);
		}
	}
}
