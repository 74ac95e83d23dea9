// Starting an application: its init runs at the first start only, so a
// later start shows its window as it was left.
#include "gui/main.h"

void gui_run_app(gui_app *app)
{
    if (app->init) {
        app->init();
        app->init = nullptr;
    }
    app->show();
}
