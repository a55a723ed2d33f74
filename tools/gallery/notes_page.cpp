// The notes list over sample notes (a pinned one, links, an untitled one and one cut
// after six lines), a search with no match, and the delete question.
#include "app/screens/notes/note_cards.h"
#include "app/screens/notes/notes_screen.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/user_area_sample.h"

#include <QLineEdit>

namespace vk::gallery {

namespace {

const Registration notesPage{{
    .name = QStringLiteral("notes"),
    .build = [](const PageContext &context) -> QWidget * {
        useUserAreaSample(context.sample);
        AppScope &scope = galleryScope();
        return new NotesScreen(scope.notes(), scope.auth(), {.onBack = [] {}});
    },
    .states = {
        {QStringLiteral("nomatch"),
         [](QWidget *window) {
             if (auto *field = window->findChild<QLineEdit *>(QStringLiteral("notesSearch")))
                 field->setText(QStringLiteral("zzzz"));
         }},
        {QStringLiteral("delete"),
         [](QWidget *window) {
             auto *view = window->findChild<NoteCardsView *>(QStringLiteral("notesCards"));
             if (!view || view->model()->rowCount() == 0)
                 return;
             Q_EMIT view->deleteRequested(0);
         }},
    },
}};

} // namespace

} // namespace vk::gallery
