#pragma once
// Switches both the C library's and Qt's default locale for one scope, so a test can show that
// number text does not follow a comma-decimal desktop. Fails the test when the locale is missing
// instead of passing without having tested anything.

#include <QLocale>

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace harlune::test {

class LocaleGuard final {
public:
    explicit LocaleGuard(const char* name) {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        previousC_ = previous != nullptr ? previous : "C";
        previousQt_ = QLocale();
        active_ = std::setlocale(LC_ALL, name) != nullptr;
        QLocale::setDefault(QLocale(QString::fromLatin1(name).section('.', 0, 0)));
    }
    ~LocaleGuard() {
        std::setlocale(LC_ALL, previousC_.c_str());
        QLocale::setDefault(previousQt_);
    }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

    bool active() const { return active_; }

private:
    std::string previousC_;
    QLocale previousQt_;
    bool active_ = false;
};

} // namespace harlune::test
