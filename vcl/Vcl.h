#pragma once
// The window layer in one include. See README.md in this folder for how forms are built.
#include "Actions.h"
#include "Classes.h"
#include "ComCtrls.h"
#include "Component.h"
#include "Control.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Grid.h"
#include "ImgList.h"
#include "Menus.h"
#include "StdCtrls.h"
