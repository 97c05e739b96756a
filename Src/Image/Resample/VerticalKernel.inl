// The vectorised vertical pass of the Lanczos-4 resampler, written once over a small set of lane operations (V) so
// that the AVX2 (8 values per vector) and AVX-512 (16) builds share every line of the arithmetic.
// Included only by ResampleAVX2.cpp and ResampleAVX512.cpp inside their target region, after all other headers;
// V is local to each file, which keeps the instantiations apart.
//
// One lane holds one channel of one target pixel. Why the result equals VerticalScalar's byte for byte:
// - Each of the 8 products tap * row value and their sum is formed in 32-bit lanes with the low-half multiply and
//   wrapping adds, which is the scalar loop's unsigned arithmetic modulo 2^32, so the lane holds the same bits.
// - Adding 2^21 (wrapping) and the arithmetic shift right by 22 is Narrow's rounding step on the same bits.
// - Narrowing saturates twice, 32 to signed 16 bits and then to unsigned 8 bits; for any 32-bit v that equals
//   clamping v to 0..255 once, which is the rest of Narrow.
// - The packs interleave pixels per 128-bit half; V::StorePixels puts them back in order before the store.
// Values past the last whole vector go through V::FinishRow, which computes them exactly as well.

template <class V>
struct VerticalKernel
{
	using I = typename V::I;

	// Column chunks keep the 8 input rows' slices (8 × 4 KB) in L1 while every target row of the group reads them.
	static constexpr uint32_t kChunk = 256;

	static void Run(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, const uint32_t dstW,
		const uint32_t count)
	{
		const size_t rowBytes = size_t(dstW) * 4;
		const uint32_t vectorEnd = dstW & ~(V::kPixels - 1);
		const I half = V::Set1(1 << 21);
		const int32_t* r0 = rows[0]; const int32_t* r1 = rows[1]; const int32_t* r2 = rows[2]; const int32_t* r3 = rows[3];
		const int32_t* r4 = rows[4]; const int32_t* r5 = rows[5]; const int32_t* r6 = rows[6]; const int32_t* r7 = rows[7];
		for (uint32_t x0 = 0; x0 < vectorEnd; x0 += kChunk)
		{
			const uint32_t x1 = x0 + kChunk < vectorEnd ? x0 + kChunk : vectorEnd;
			for (uint32_t r = 0; r < count; ++r)
			{
				const int16_t* t = yCoef + r * 8;
				const I b0 = V::Set1(t[0]), b1 = V::Set1(t[1]), b2 = V::Set1(t[2]), b3 = V::Set1(t[3]);
				const I b4 = V::Set1(t[4]), b5 = V::Set1(t[5]), b6 = V::Set1(t[6]), b7 = V::Set1(t[7]);
				uint8_t* o = out + r * rowBytes;
				// V::kPixels pixels per step: four vectors of V::kPixels / 4 pixels' four channels each.
				for (uint32_t x = x0; x < x1; x += V::kPixels)
				{
					I acc[4];
					for (uint32_t j = 0; j < 4; ++j)
					{
						const size_t i = size_t(x) * 4 + j * V::kPixels;
						I s = V::MulLo32(V::Load(r0 + i), b0);
						s = V::Add(s, V::MulLo32(V::Load(r1 + i), b1));
						s = V::Add(s, V::MulLo32(V::Load(r2 + i), b2));
						s = V::Add(s, V::MulLo32(V::Load(r3 + i), b3));
						s = V::Add(s, V::MulLo32(V::Load(r4 + i), b4));
						s = V::Add(s, V::MulLo32(V::Load(r5 + i), b5));
						s = V::Add(s, V::MulLo32(V::Load(r6 + i), b6));
						s = V::Add(s, V::MulLo32(V::Load(r7 + i), b7));
						acc[j] = V::template Srai<22>(V::Add(s, half));
					}
					V::StorePixels(o + size_t(x) * 4, acc);
				}
			}
		}
		if (vectorEnd < dstW)
		{
			for (uint32_t r = 0; r < count; ++r)
			{
				V::FinishRow(rows, yCoef + r * 8, out + r * rowBytes, vectorEnd, dstW);
			}
		}
	}
};
