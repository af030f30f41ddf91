#pragma once
// What the program installs before it makes its main window, in one place
// for the program's main and for whatever starts the window as main does.

// The default palette kept, then the frame's boxes and dialogs, the sync
// services, the log viewer, the plan panels and the graph views.
void installProgramServices();
