#pragma once
// One labelled read-only value inside a connection card: a caption in the secondary colour over
// the value in 13-point medium (monospaced for hosts, node lists and device paths). The value is
// plain text the user can select and copy; a long one wraps, also inside a word, and is never
// cut off. Main thread only.

#include <QWidget>

class QTextEdit;

namespace harlune {

class PlainTextLabel;

class DiagnosticRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int lineSpacing = 3;

    DiagnosticRow(const QString& label, const QString& value, bool monospaced,
                  QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString label() const;
    QString value() const;
    bool isMonospaced() const { return monospaced_; }
    QTextEdit* valueView() const { return value_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int valueHeight(int width) const;
    void applyColours();

    PlainTextLabel* label_ = nullptr;
    QTextEdit* value_ = nullptr;
    bool monospaced_ = false;
};

} // namespace harlune
