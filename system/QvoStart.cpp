/*
 * Starts the system by registering language clients around the creation of the system object.
 */
#include "QvoStart.h"
#include "lang/LangClients.h"
#include "qvo_system.h"

void StartQvoSystem() {
    RegisterLangClients();
    // Makes the system object only when none exists yet.
    CreateQvoSystem();
    RegisterTreeColumnLangClient();
}
