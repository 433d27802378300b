#pragma once
// Sets environment variables for one scope and restores them (set again, or unset when they were
// not set) in reverse order when the guard goes. For tests whose code reads the user's folders
// from the environment (HOME, XDG_*); one thread.

#include <QFile>
#include <QString>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harlune::test {

class EnvironmentGuard final {
public:
    EnvironmentGuard() = default;
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

    void set(const char* name, const QString& value) {
        remember(name);
        ::setenv(name, QFile::encodeName(value).constData(), 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    ~EnvironmentGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    void remember(const char* name) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace harlune::test
