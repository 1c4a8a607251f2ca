#include "qvo_system.h"

void TQvoSystem::ReadAgentState() {}
void TQvoSystem::UninstallAgent() {}
void TQvoSystem::InstallAgent(bool, bool) {}
