#pragma once
// Registers the frame's services with the data layer at start-up: the Qt
// boxes behind the prompter, the sync's status dialogs, the shared topic
// pictures and the global note formatting of a new sample database.

void installFrameServices();
