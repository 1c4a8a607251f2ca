#pragma once
// The window layer in one include. See README.md in this folder for how forms are built.
#include "Classes.h"
#include "ComCtrls.h"
#include "Component.h"
#include "Control.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
