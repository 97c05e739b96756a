// The file dialogs' filter lists: splitting, case-insensitive patterns and the extension a save name gets.
#include <gtest/gtest.h>
#include "Platform/FileFilters.hpp"

using namespace kvo;
using namespace kvo::plat;

// Runs the filter rules on literal inputs, with no dialog or file involved: a NUL-separated list
// becomes pairs of description and patterns, a pattern becomes a glob blind to case, and the
// extension taken from a pattern completes a typed save name.
TEST(FileFiltersTest, ListsSplitIntoPairsAndPatterns)
{
	// The length of 47 units is given because the embedded NULs would end a plain literal early.
	// The empty entry after *.JPG closes the list, so "ignored" is not read.
	const String list{ u"環境マップ(*.dds)\0*.dds\0すべての画像\0*.png;*.JPG\0\0ignored\0", 47 };
	const auto filters = FileFilters::Parse(list);
	ASSERT_EQ(filters.size(), 2u);
	EXPECT_EQ(filters[0].description, u"環境マップ(*.dds)");
	EXPECT_EQ(filters[0].patterns, (std::vector<String>{ u"*.dds" }));
	EXPECT_EQ(filters[1].patterns, (std::vector<String>{ u"*.png", u"*.JPG" }));
	EXPECT_TRUE(FileFilters::Parse(String{}).empty());
	// A description without its pattern is dropped.
	EXPECT_TRUE(FileFilters::Parse(String{ u"only\0\0", 6 }).empty());
}

TEST(FileFiltersTest, PatternsMatchEitherCaseAndSaveNamesGetTheFirstExtension)
{
	struct Case
	{
		const char16_t* pattern;
		const char* glob;
		const char16_t* extension;
	};
	// An extension comes only from a plain "*.ext" and keeps its own case: JPG stays JPG, while
	// *.tar.gz gives none.
	const Case cases[] = {
		{ u"*.dds", "*.[dD][dD][sS]", u"dds" },
		{ u"*.JPG", "*.[jJ][pP][gG]", u"JPG" },
		{ u"*.*", "*", u"" },
		{ u"*", "*", u"" },
		{ u"*.tar.gz", "*.[tT][aA][rR].[gG][zZ]", u"" },
		{ u"画像?.png", "画像?.[pP][nN][gG]", u"" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(ToUTF8(c.pattern));
		EXPECT_EQ(FileFilters::CaseInsensitive(c.pattern), c.glob);
		EXPECT_EQ(FileFilters::FirstExtension({ u"d", { c.pattern } }), c.extension);
	}
	struct Name
	{
		const char16_t* typed;
		const char16_t* saved;
	};
	// Only a dot inside the last path part, and not at its start, marks an extension: a.b/out and
	// .hidden still get .dds.
	const Name names[] = {
		{ u"/tmp/out", u"/tmp/out.dds" },
		{ u"/tmp/out.dds", u"/tmp/out.dds" },
		{ u"/tmp/out.png", u"/tmp/out.png" },
		{ u"/tmp/a.b/out", u"/tmp/a.b/out.dds" },
		{ u"/tmp/.hidden", u"/tmp/.hidden.dds" },
	};
	for (const Name& n : names) EXPECT_EQ(FileFilters::WithExtension(n.typed, u"dds"), n.saved);
	EXPECT_EQ(FileFilters::WithExtension(u"/tmp/out", u""), u"/tmp/out");
}
