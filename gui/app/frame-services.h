#pragma once
// Registers the frame's services with the data layer at start-up: the Qt
// boxes behind the prompter, the sync's status dialogs and the shared topic
// pictures.

void installFrameServices();
