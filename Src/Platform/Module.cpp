// Module loader on dlopen, with the built-in registry, the logical-name table and the alias tables.
#include "Module.hpp"
#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace kvo::plat
{
	namespace
	{
		// OpenSSL 3 turned these 1.0 entry points into macros; the library initialises itself since 1.1.
		void NoOp() {}
		// Serves as the "!one" alias, for callers that expect a nonzero result to mean success.
		int ReturnOne() { return 1; }

		struct LogicalName
		{
			const char* name;
			std::vector<const char*> sonames; // empty: absent on this platform
		};

		// System libraries the engine names without a path. Media Foundation, Kinect and the 2.7 audio
		// helpers have no counterpart here.
		const std::vector<LogicalName>& LogicalNames()
		{
			static const std::vector<LogicalName> table = {
				{ "libeay32.dll", { "libcrypto.so.3" } },
				{ "ssleay32.dll", { "libssl.so.3" } },
				{ "mfplat.dll", {} },
				{ "mf.dll", {} },
				{ "mfreadwrite.dll", {} },
				{ "kinect10.dll", {} },
				{ "kinect20.dll", {} },
				{ "x3daudio1_7.dll", {} },
			};
			return table;
		}

		// Alias values starting with '=' name another entry point of the same library; the others are ours.
		struct AliasTables
		{
			// Outer keys are lower-case file names, inner keys are exact entry point names.
			// symbol() compares "!noop" and "!one" as whole values and drops the first character
			// of anything else, so "=TLS_client_method" is looked up as "TLS_client_method".
			std::map<std::string, std::map<std::string, std::string>> byKey = {
				{ "libeay32.dll", { { "ERR_free_strings", "!noop" } } },
				{ "ssleay32.dll", { { "SSL_load_error_strings", "!noop" }, { "SSL_library_init", "!one" },
					{ "SSLv23_client_method", "=TLS_client_method" } } },
			};
		};

		// The tables are built once and never change, so an open Module can keep a plain pointer
		// into them without a lock.
		const AliasTables& Aliases()
		{
			static const AliasTables tables;
			return tables;
		}

		// Works byte by byte. The unsigned char parameter matters because tolower is undefined for
		// negative values, which bytes of UTF-8 text would otherwise give.
		std::string Lower(std::string text)
		{
			std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return text;
		}

		// Accepts both separators: "a\b/c.dll" gives "c.dll", and a path ending in a separator
		// gives an empty name.
		std::string FileName(const std::string& path)
		{
			const size_t slash = path.find_last_of("/\\");
			return slash == std::string::npos ? path : path.substr(slash + 1);
		}

		// One mutex guards all three maps. Built-ins are found by file name alone, but hidden
		// names and overrides need the whole name as opened: hiding "x.dll" does not hide
		// "lib/x.dll".
		struct Registry
		{
			std::mutex mutex;
			std::map<std::string, std::unique_ptr<SymbolTable>> builtins; // by lower-case file name
			std::map<std::string, bool> hidden;                           // by lower-case name as opened
			std::map<std::string, SymbolTable> overrides;                 // by lower-case name as opened
		};

		Registry& TheRegistry()
		{
			static Registry registry;
			return registry;
		}

		// Uses lstat, so a symbolic link counts as existing even when its target is missing.
		bool Exists(const std::string& path)
		{
			struct stat st{};
			return ::lstat(path.c_str(), &st) == 0;
		}
	}

	Module::~Module()
	{
		close();
	}

	Module::Module(Module&& other) noexcept
	{
		*this = std::move(other);
	}

	Module& Module::operator=(Module&& other) noexcept
	{
		if (this != &other)
		{
			// The library held so far must be closed before its handle is overwritten, or it would
			// stay loaded. Clearing the other module's pointers then leaves this one as the single
			// owner.
			close();
			m_handle = std::exchange(other.m_handle, nullptr);
			m_builtin = std::exchange(other.m_builtin, nullptr);
			m_aliases = std::exchange(other.m_aliases, nullptr);
			m_key = std::move(other.m_key);
		}
		return *this;
	}

	std::string Module::StripDecoration(const std::string& name)
	{
		if (name.size() < 3 || name[0] != '_')
		{
			return name;
		}
		// For "_name@8" the '@' is at 5, so the result is the 4 characters from index 1. "_@8" has
		// no name between the marks and "_name@" has no digits, so both come back unchanged.
		const size_t at = name.rfind('@');
		if (at == std::string::npos || at < 2 || at + 1 >= name.size())
		{
			return name;
		}
		for (size_t i = at + 1; i < name.size(); ++i)
		{
			if (!std::isdigit(static_cast<unsigned char>(name[i]))) return name;
		}
		return name.substr(1, at - 1);
	}

	std::string Module::ResolvePathIgnoringCase(const std::string& path)
	{
		if (path.empty())
		{
			return std::string();
		}
		if (Exists(path))
		{
			return path;
		}
		std::string normalised = path;
		std::replace(normalised.begin(), normalised.end(), '\\', '/');
		std::string resolved = normalised[0] == '/' ? "/" : "";
		size_t pos = normalised[0] == '/' ? 1 : 0;
		// The loop also runs with pos equal to the size, which yields one empty part that is
		// skipped. With "Data\Sound.DLL" on disk as "data/sound.dll", resolved goes from "" to
		// "data/" to "data/sound.dll".
		while (pos <= normalised.size())
		{
			size_t end = normalised.find('/', pos);
			if (end == std::string::npos) end = normalised.size();
			const std::string part = normalised.substr(pos, end - pos);
			pos = end + 1;
			if (part.empty() || part == ".")
			{
				continue;
			}
			const std::string base = resolved.empty() ? "." : resolved;
			std::string candidate = resolved + part;
			// ".." is appended without a directory search; the existence check at the end decides
			// whether such a path is valid.
			if (part != ".." && !Exists(candidate))
			{
				candidate.clear();
				if (DIR* dir = ::opendir(base.c_str()))
				{
					const std::string wanted = Lower(part);
					while (const dirent* entry = ::readdir(dir))
					{
						// When several entries differ only in letter case, the first one readdir
						// delivers wins, and that order is not sorted.
						if (Lower(entry->d_name) == wanted)
						{
							candidate = resolved + entry->d_name;
							break;
						}
					}
					::closedir(dir);
				}
				if (candidate.empty())
				{
					return std::string();
				}
			}
			resolved = candidate;
			if (pos <= normalised.size()) resolved += '/';
		}
		// A trailing separator in the input leaves one here. The size test keeps the root "/"
		// intact.
		if (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
		return Exists(resolved) ? resolved : std::string();
	}

	bool Module::open(const StringView name)
	{
		// The previous library is gone even if this open fails.
		close();
		const std::string path = ToUTF8(name);
		const std::string key = Lower(path);
		const std::string file = Lower(FileName(path));
		Registry& registry = TheRegistry();
		{
			// The lock covers only the registry lookups and is released before dlopen, so a
			// library's initialisers can register modules without deadlock.
			std::lock_guard lock(registry.mutex);
			if (registry.hidden.count(key))
			{
				return false;
			}
			if (const auto it = registry.builtins.find(file); it != registry.builtins.end())
			{
				m_builtin = it->second.get();
				m_key = key;
				return true;
			}
		}
		if (const auto it = Aliases().byKey.find(file); it != Aliases().byKey.end())
		{
			m_aliases = &it->second;
		}
		// A bare name is looked for only in the logical-name table; if it is not there, or has no
		// soname that loads, the open fails.
		const bool bare = path.find_first_of("/\\") == std::string::npos;
		if (bare)
		{
			for (const auto& logical : LogicalNames())
			{
				if (file == logical.name)
				{
					for (const char* soname : logical.sonames)
					{
						if ((m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
					}
					break;
				}
			}
		}
		else
		{
			const std::string resolved = ResolvePathIgnoringCase(path);
			if (!resolved.empty())
			{
				// dlopen searches the library path for names without a slash; keep a relative path relative.
				const std::string local = resolved.find('/') == std::string::npos ? "./" + resolved : resolved;
				m_handle = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
			}
		}
		if (!m_handle)
		{
			// The aliases were set before loading was tried, so they are reset to leave the module
			// fully closed.
			m_aliases = nullptr;
			return false;
		}
		m_key = key;
		return true;
	}

	// An override wins over everything else, then a built-in table answers alone, and only a
	// loaded library goes through aliases and dlsym. Overrides are read on each call, so they also
	// affect modules that are already open.
	void* Module::symbol(const std::string& name) const
	{
		if (!isOpen())
		{
			return nullptr;
		}
		{
			Registry& registry = TheRegistry();
			std::lock_guard lock(registry.mutex);
			if (const auto it = registry.overrides.find(m_key); it != registry.overrides.end())
			{
				if (const auto sym = it->second.find(name); sym != it->second.end()) return sym->second;
			}
		}
		if (m_builtin)
		{
			const auto it = m_builtin->find(name);
			if (it != m_builtin->end()) return it->second;
			const auto plain = m_builtin->find(StripDecoration(name));
			return plain != m_builtin->end() ? plain->second : nullptr;
		}
		std::string lookup = name;
		if (m_aliases)
		{
			if (const auto it = m_aliases->find(name); it != m_aliases->end())
			{
				if (it->second == "!noop") return reinterpret_cast<void*>(&NoOp);
				if (it->second == "!one") return reinterpret_cast<void*>(&ReturnOne);
				lookup = it->second.substr(1);
			}
		}
		if (void* address = ::dlsym(m_handle, lookup.c_str()))
		{
			return address;
		}
		const std::string plain = StripDecoration(lookup);
		return plain != lookup ? ::dlsym(m_handle, plain.c_str()) : nullptr;
	}

	// Can be called repeatedly. A built-in table belongs to the registry and is only forgotten
	// here; addresses taken from a loaded library must not be used afterwards.
	void Module::close()
	{
		if (m_handle)
		{
			::dlclose(m_handle);
		}
		m_handle = nullptr;
		m_builtin = nullptr;
		m_aliases = nullptr;
		m_key.clear();
	}

	void Module::RegisterBuiltin(const StringView name, SymbolTable symbols)
	{
		Registry& registry = TheRegistry();
		std::lock_guard lock(registry.mutex);
		// Replacing a name destroys its former table, so no module may still be open on it.
		registry.builtins[Lower(ToUTF8(name))] = std::make_unique<SymbolTable>(std::move(symbols));
	}

	// Affects later calls of open; a module already open keeps working.
	void Module::Hide(const StringView name)
	{
		Registry& registry = TheRegistry();
		std::lock_guard lock(registry.mutex);
		registry.hidden[Lower(ToUTF8(name))] = true;
	}

	void Module::OverrideSymbol(const StringView name, const std::string& symbol, void* address)
	{
		Registry& registry = TheRegistry();
		std::lock_guard lock(registry.mutex);
		registry.overrides[Lower(ToUTF8(name))][symbol] = address;
	}

	// Built-in modules stay registered, and addresses already handed out are not changed.
	void Module::ClearTestHooks()
	{
		Registry& registry = TheRegistry();
		std::lock_guard lock(registry.mutex);
		registry.hidden.clear();
		registry.overrides.clear();
	}
}
