// Loading libraries by the names the engine uses for them, and finding their entry points.
// A name resolves, in order, to: a module hidden for a test (absent); a built-in module of ours registered under
// the name; for a bare file name, the logical-name table (system libraries by soname, or "absent"); otherwise a
// path relative to the current directory, looked up component by component without regard to letter case when
// the exact spelling is missing. Entry points resolve through a per-library alias table, then by name, then by the
// name with stdcall decoration removed ("_name@8" -> "name").
#pragma once

#include <map>
#include <memory>
#include <string>
#include "Base/String.hpp"

namespace kvo::plat
{
	// Entry points of a built-in module: name -> address.
	using SymbolTable = std::map<std::string, void*>;

	class Module
	{
	public:
		Module() = default;
		~Module();
		Module(const Module&) = delete;
		Module& operator=(const Module&) = delete;
		Module(Module&& other) noexcept;
		Module& operator=(Module&& other) noexcept;

		// Opens (closing an open module first); false when the name resolves to nothing loadable.
		bool open(StringView name);
		// Nullptr when the module is closed or lacks the entry point.
		void* symbol(const std::string& name) const;
		void close();
		bool isOpen() const { return m_handle != nullptr || m_builtin != nullptr; }

		template <class F> F symbolAs(const std::string& name) const { return reinterpret_cast<F>(symbol(name)); }

		// Registers a built-in module under a file name (compared without letter case). Thread-safe.
		static void RegisterBuiltin(StringView name, SymbolTable symbols);
		// Test hooks: make a name resolve to nothing, or replace one entry point of it.
		static void Hide(StringView name);
		static void OverrideSymbol(StringView name, const std::string& symbol, void* address);
		static void ClearTestHooks();

		// The existing path that a relative or absolute path names when letter case is ignored per component;
		// the path itself when it exists as written; empty when nothing matches.
		static std::string ResolvePathIgnoringCase(const std::string& path);
		// "_name@12" -> "name"; other names unchanged.
		static std::string StripDecoration(const std::string& name);

	private:
		void* m_handle = nullptr;
		const SymbolTable* m_builtin = nullptr;
		const std::map<std::string, std::string>* m_aliases = nullptr;
		std::string m_key;
	};
}
