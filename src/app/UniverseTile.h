#pragma once
// The home screen's tile of one routed virtual universe: "Universe N" and where it is routed
// over a faint live picture of its 512 channels. The tile is a plain button without chrome of
// its own: a click opens the universe's detail screen (the dashboard connects `clicked`). It
// shows only the values it is given and never reads the model.
//
// The picture of the channels lies inside the chrome's hairline, so the edge stays visible round
// lit cells. Chrome, picture and outline are composed into one image when the levels, the size or
// the appearance change, and a paint copies it. Main thread only.

#include <QAbstractButton>
#include <QImage>

#include <cstdint>
#include <vector>

namespace harlune {

class PlainTextLabel;

class UniverseTile final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int inset = 16;
    static constexpr int lineSpacing = 4;
    static constexpr double backgroundOpacity = 0.55;

    UniverseTile(std::int64_t universe, const QString& destinationLabel,
                 std::vector<std::uint8_t> channels, QWidget* parent = nullptr);

    void setUniverse(std::int64_t universe);
    void setDestinationLabel(const QString& label);
    // The universe's last merged frame; missing channels show at level 0.
    void setChannels(std::vector<std::uint8_t> channels);

    std::int64_t universe() const { return universe_; }
    const std::vector<std::uint8_t>& channels() const { return channels_; }
    PlainTextLabel* titleLabel() const { return title_; }
    PlainTextLabel* destinationText() const { return destination_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateAccessibleName();

    std::int64_t universe_ = 0;
    std::vector<std::uint8_t> channels_;
    void compose(bool dark, double ratio);

    // The chrome with the channels laid over it, as painted; valid while `composedFor_` holds.
    QImage picture_;
    struct ComposedFor {
        QSize pixels;
        double ratio = 0;
        bool dark = false;
        bool operator==(const ComposedFor&) const = default;
    };
    ComposedFor composedFor_;
    bool pictureStale_ = true;
    // The levels the picture shows.
    std::vector<std::uint8_t> shownChannels_;
    // Coverage of the picture's outline (the inside of the hairline), one byte a pixel.
    QImage outline_;
    PlainTextLabel* title_ = nullptr;
    PlainTextLabel* destination_ = nullptr;
};

} // namespace harlune
