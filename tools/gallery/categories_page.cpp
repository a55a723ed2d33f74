// The categories page over a sample ledger (one category with entries in two
// currencies, one payable, one without entries), its add, rename and delete dialogs,
// and the empty state shown before any category is loaded.
#include "app/screens/categories/categories_screen.h"
#include "app/screens/transactions/ledger_screen_deps.h"
#include "tools/gallery/gallery_registry.h"
#include "app/utils/async.h"
#include "tools/gallery/user_area_sample.h"


namespace vk::gallery {

namespace {

CategoriesScreen *screenIn(QWidget *window)
{
    return window->findChild<CategoriesScreen *>(QStringLiteral("categoriesScreen"));
}

const Registration categoriesPage{{
    .name = QStringLiteral("categories"),
    .build = [](const PageContext &context) -> QWidget * {
        useUserAreaSample(context.sample);
        return new CategoriesScreen(LedgerScreenDeps::fromScope(galleryScope()), {.onBack = [] {}});
    },
    .states = {
        {QStringLiteral("add"),
         [](QWidget *window) {
             if (CategoriesScreen *screen = screenIn(window))
                 screen->showAddEditCategoryDialog();
         }},
        {QStringLiteral("rename"),
         [](QWidget *window) {
             CategoriesScreen *screen = screenIn(window);
             if (screen && screen->model()->rowCount() > 0)
                 screen->showAddEditCategoryDialog(screen->model()->row(0).category);
         }},
        {QStringLiteral("delete"),
         [](QWidget *window) {
             CategoriesScreen *screen = screenIn(window);
             if (screen && screen->model()->rowCount() > 0)
                 detach(screen->confirmDeleteCategory(screen->model()->row(0).category), QStringLiteral("Gallery"));
         }},
    },
}};

const Registration emptyPage{{
    .name = QStringLiteral("categories-empty"),
    .build = [](const PageContext &) -> QWidget * {
        // A holder that has not loaded any category yet.
        static LedgerProvider *blank = new LedgerProvider(&galleryScope().db());
        LedgerScreenDeps deps = LedgerScreenDeps::fromScope(galleryScope());
        deps.ledger = blank;
        return new CategoriesScreen(deps, {.onBack = [] {}});
    },
}};

} // namespace

} // namespace vk::gallery
