#pragma once
// The plan views' answers to what the rows and graphs ask of the project
// views (the project-root editor). The main window registers them
// (setProjectViewServices). GUI thread only.

#include "scene/project-views.h"

ProjectViewServices& planProjectViews();
