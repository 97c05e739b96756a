// Image construction and size rules.
#include <gtest/gtest.h>
#include "Image/Image.hpp"

using namespace kvo;

TEST(ImageTest, InvalidSizesGiveTheEmptyImage)
{
	const struct { uint32_t w, h; bool valid; } cases[] = {
		{ 8193, 10, false }, { 0, 5, false }, { 10, 8193, false }, { 8192, 1, true }, { 1, 1, true },
	};
	for (const auto& c : cases)
	{
		const Image image(c.w, c.h, Color(1, 2, 3, 4));
		EXPECT_EQ(!image.isEmpty(), c.valid) << c.w << "x" << c.h;
		EXPECT_EQ(image.width(), c.valid ? c.w : 0u);
		EXPECT_EQ(image.num_pixels(), c.valid ? size_t(c.w) * c.h : 0u);
	}
}

TEST(ImageTest, MoveLeavesTheSourceEmpty)
{
	Image a(4, 3, Color(9, 9, 9));
	const Image b(std::move(a));
	EXPECT_TRUE(a.isEmpty());
	EXPECT_EQ(a.width(), 0u);
	EXPECT_EQ(a.height(), 0u);
	EXPECT_EQ(b.width(), 4u);
	EXPECT_EQ(b(3, 2), Color(9, 9, 9));
}
