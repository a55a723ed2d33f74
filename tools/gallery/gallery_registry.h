#pragma once

// The gallery's pages. A page is one file that builds a screen and registers it:
//
//   static const vk::gallery::Registration registration{{
//       .name = "parties",
//       .build = [](const vk::gallery::PageContext &context) { return new PartiesScreen(...); },
//       .states = {{"filter", [](QWidget *window) { /* open the filter dialog */ }}},
//   }};
//
// Every page is drawn in each interface language at each window size, once as
// built and once per state, to <page>[-<state>]_<code>_<width>x<height>.png.

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace vk::gallery {

// Sample data in the language being drawn.
struct Sample {
    QString code;
    QString partyName;
    QString phone;
};

struct PageContext {
    const Sample &sample;
    QWidget *window;
};

struct State {
    QString name;
    // Brings the window into the state (a dialog, a toast); the gallery lets the
    // events settle before it draws, then closes any dialog left open.
    std::function<void(QWidget *window)> enter;
};

struct Page {
    QString name;
    // The page's root widget; the gallery pushes it on a navigator in the window.
    std::function<QWidget *(const PageContext &)> build;
    std::vector<State> states{};
};

struct Registration {
    explicit Registration(Page page);
};

const std::vector<Page> &pages();

// The window sizes every page is drawn at: a phone-sized form and the main window.
inline const std::vector<QSize> &windowSizes()
{
    static const std::vector<QSize> sizes{{420, 780}, {1280, 720}};
    return sizes;
}

} // namespace vk::gallery
