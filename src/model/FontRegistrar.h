#pragma once
// Making a font file from the application's resources available to this process. The production
// adopter looks in the compiled-in Qt resources and registers with Qt's font database (which
// needs a GUI application; without one nothing is registered). Tests count the look-ups.

#include <QString>

#include <optional>

namespace harlune {

class FontRegistrar {
public:
    virtual ~FontRegistrar() = default;
    // The path of the font resource `name`.`extension`, when the application has it.
    virtual std::optional<QString> findFontResource(const QString& name,
                                                    const QString& extension) = 0;
    // Registers the font file for this process only; false when it was not registered.
    virtual bool registerFont(const QString& path) = 0;
};

class QtFontRegistrar final : public FontRegistrar {
public:
    // Font resources live under ":/fonts/".
    std::optional<QString> findFontResource(const QString& name, const QString& extension) override;
    bool registerFont(const QString& path) override;
};

} // namespace harlune
