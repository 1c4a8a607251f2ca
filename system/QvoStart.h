#pragma once
// The start of the configuration program's system, in the order its parts need: the language
// clients of the window layer's objects are registered, the system object is made (languages,
// settings, lists), and then the grid columns' client is registered, which the system unit
// does once its object exists. The program's start calls StartQvoSystem before it makes any
// window; DestroyQvoSystem (qvo_system.h) ends it.
void StartQvoSystem();
