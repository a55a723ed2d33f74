#pragma once

#include <QCoroTask>
#include <QImage>
#include <QWidget>

namespace vk {

class AppLogo;

// The user's business logo in a square of `size` with corners of 12, read from the
// store every time it is built (or reload()ed); the application's logo while it
// loads and whenever no usable picture is stored.
class BusinessLogo : public QWidget {
    Q_OBJECT

public:
    explicit BusinessLogo(int size, QWidget *parent = nullptr);

    void reload();
    bool showsCustomLogo() const { return !m_custom.isNull(); }
    QImage customPicture() const { return m_custom; }

    QSize sizeHint() const override { return {m_size, m_size}; }

    // The stored picture decoded to fit a square of edge device pixels; decoded
    // once and shared while the same bytes and edge are asked for again.
    static QImage pictureFor(const QByteArray &bytes, int edge);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load();

    int m_size;
    AppLogo *m_fallback = nullptr;
    QImage m_custom;
    int m_generation = 0;
};

} // namespace vk
