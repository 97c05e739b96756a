// Module loader: decoration, case-insensitive paths, built-in and logical names, the OpenSSL alias table, test hooks.
#include <gtest/gtest.h>
#include <filesystem>
#include "Common/TempDir.hpp"
#include "Platform/Module.hpp"

using namespace kvo;
using plat::Module;

namespace
{
	int BuiltinEntry() { return 42; }
}

TEST(ModuleTest, StripDecoration)
{
	// Decoration comes off when a leading underscore, a non-empty name and an @ followed by digits
	// to the end are all there. The last four rows each break one of these conditions and come
	// back unchanged: no digits, a letter after the digit, no underscore, no name.
	const std::pair<const char*, const char*> cases[] = {
		{ "_soundtouch_setRate@8", "soundtouch_setRate" },
		{ "_soundtouch_createInstance@0", "soundtouch_createInstance" },
		{ "mpg123_init", "mpg123_init" },
		{ "_name@", "_name@" },
		{ "_name@1x", "_name@1x" },
		{ "name@8", "name@8" },
		{ "_@8", "_@8" },
	};
	for (const auto& [in, out] : cases) EXPECT_EQ(Module::StripDecoration(in), out) << in;
}

TEST(ModuleTest, PathsResolveWithoutRegardToLetterCase)
{
	test::TempDir dir;
	std::filesystem::create_directories(dir.file("engine/dll/SoundTouch"));
	test::WriteFileBytes(dir.file("engine/dll/SoundTouch/SoundTouch.dll"), "x");
	const std::string exact = dir.file("engine/dll/SoundTouch/SoundTouch.dll");
	EXPECT_EQ(Module::ResolvePathIgnoringCase(exact), exact);
	// Every component below the temporary directory differs in case from the disk, and the result
	// must carry the spelling on disk.
	EXPECT_EQ(Module::ResolvePathIgnoringCase(dir.path() + "/Engine/DLL/soundtouch/SOUNDTOUCH.dll"), exact);
	// Failure is an empty string: for a missing last component, for a file used as a directory,
	// and for an empty path.
	EXPECT_EQ(Module::ResolvePathIgnoringCase(dir.path() + "/Engine/dll/SoundTouch/Missing.dll"), "");
	EXPECT_EQ(Module::ResolvePathIgnoringCase(dir.path() + "/Engine/dll/SoundTouch/SoundTouch.dll/deeper"), "");
	EXPECT_EQ(Module::ResolvePathIgnoringCase(""), "");
}

TEST(ModuleTest, BuiltinModulesAndDecoratedNames)
{
	Module::RegisterBuiltin(u"kelvo_builtin_test.dll", { { "entry", reinterpret_cast<void*>(&BuiltinEntry) } });
	Module module;
	ASSERT_TRUE(module.open(u"KELVO_Builtin_Test.DLL"));
	EXPECT_EQ(module.symbolAs<int (*)()>("entry")(), 42);
	// The table holds plain "entry"; the decorated spelling must reach the same address.
	EXPECT_EQ(module.symbol("_entry@0"), reinterpret_cast<void*>(&BuiltinEntry));
	EXPECT_EQ(module.symbol("other"), nullptr);
}

TEST(ModuleTest, AbsentLibrariesOfThisPlatformDoNotLoad)
{
	for (const char16_t* name : { u"Mfplat.dll", u"Mf.dll", u"Mfreadwrite.dll", u"kinect10.dll", u"kinect20.dll", u"unknown.dll" })
	{
		// A fresh module per name, so the lookup below runs on an object that has never opened
		// anything and must give null.
		Module module;
		EXPECT_FALSE(module.open(name)) << ToUTF8(name);
		EXPECT_EQ(module.symbol("anything"), nullptr);
	}
}

TEST(ModuleTest, OpenSSLNamesOfThePastResolveThroughTheAliasTable)
{
	Module crypto;
	Module ssl;
	ASSERT_TRUE(crypto.open(u"libeay32.dll"));
	ASSERT_TRUE(ssl.open(u"ssleay32.dll"));
	for (const char* name : { "RAND_seed", "RAND_poll", "RAND_status", "ERR_free_strings", "ERR_get_error", "ERR_error_string_n" })
	{
		EXPECT_NE(crypto.symbol(name), nullptr) << name;
	}
	for (const char* name : { "SSL_CTX_new", "SSL_load_error_strings", "SSLv23_client_method", "SSL_library_init", "SSL_shutdown" })
	{
		EXPECT_NE(ssl.symbol(name), nullptr) << name;
	}
	// Here the entry is also called, through a signature without arguments; 1 is OpenSSL's success
	// value.
	EXPECT_EQ(ssl.symbolAs<int (*)()>("SSL_library_init")(), 1);
	// Equal addresses show that the old name is an alias and not a separate function.
	EXPECT_EQ(ssl.symbol("SSLv23_client_method"), ssl.symbol("TLS_client_method"));
}

TEST(ModuleTest, TestHooksHideAModuleAndReplaceAnEntry)
{
	Module::RegisterBuiltin(u"kelvo_hook_test.dll", { { "entry", reinterpret_cast<void*>(&BuiltinEntry) } });
	// ClearTestHooks serves here as an address that differs from BuiltinEntry; it is not called
	// through the module.
	Module::OverrideSymbol(u"kelvo_hook_test.dll", "entry", reinterpret_cast<void*>(&Module::ClearTestHooks));
	Module module;
	ASSERT_TRUE(module.open(u"kelvo_hook_test.dll"));
	EXPECT_EQ(module.symbol("entry"), reinterpret_cast<void*>(&Module::ClearTestHooks));
	// Hiding ignores letter case too, as the open below uses the lower-case name.
	Module::Hide(u"KELVO_HOOK_TEST.dll");
	Module hidden;
	EXPECT_FALSE(hidden.open(u"kelvo_hook_test.dll"));
	Module::ClearTestHooks();
	// The same object opens after its earlier failure. Clearing lifts both the hiding and the
	// replacement, while the built-in registration stays.
	EXPECT_TRUE(hidden.open(u"kelvo_hook_test.dll"));
	EXPECT_EQ(hidden.symbol("entry"), reinterpret_cast<void*>(&BuiltinEntry));
}
