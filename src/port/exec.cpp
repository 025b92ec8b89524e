/*
 * exec.cpp
 *    Executables, child programs and message set-up. So far only the binding of a program's
 *    message domain.
 */
#include "qzbase.h"

#include <clocale>

/*
 * Sets up message translation for the text domain app. Client programs also take every
 * locale category from the environment; the server sets its categories itself.
 */
void
set_qzlocale_qzservice(const char *argv0, const char *app)
{
    if (strcmp(app, "norvex-" QZ_MAJORVERSION) != 0)
        setlocale(LC_ALL, "");
    textdomain(app);
}
