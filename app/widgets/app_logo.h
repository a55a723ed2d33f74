#pragma once

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace vk {

// The application's logo in a square box of `size` with rounded corners, an
// optional soft shadow and a background; the picture sits inset by 5 %. When no
// picture loads it shows a wallet symbol in the accent.
class AppLogo : public QWidget {
    Q_OBJECT

public:
    struct Options {
        int size = 64;
        qreal radius = 16;
        bool shadow = false;
        QColor background = Qt::white;
    };

    explicit AppLogo(Options options, QWidget *parent = nullptr);

    const Options &options() const { return m_options; }
    // The wallet symbol is shown (no picture could be loaded).
    bool showsWalletSymbol() const { return m_wallet; }
    QImage picture() const { return m_picture; }

    // Where the picture comes from, first that loads: the asset paths in order,
    // then the local web server.
    struct Sources {
        QStringList assetPaths;
        QUrl localServer;
    };
    static Sources defaultSources();
    // Tests swap the sources; a default-constructed value restores the defaults.
    static void setSources(const Sources &sources);
    // The first asset picture that loads, cached for the process (null when none).
    static QImage assetPicture();

    QSize sizeHint() const override { return {m_options.size, m_options.size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> loadFromServer(QUrl url);

    Options m_options;
    QImage m_picture;
    bool m_wallet = false;
    bool m_scaleToFit = false;
};

} // namespace vk
