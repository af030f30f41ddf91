#pragma once
// Registers the frame's services with the data layer at start-up: the Qt
// boxes behind the prompter, the sync's status dialogs, the shared topic
// pictures, the global note formatting of a new sample database, the speech
// the console and the about box use, the export and import job starters
// and the outline's selection of a folder of images just imported.

void installFrameServices();

// Of these, the outline's reaction to a folder of images just imported:
// shown, and selected unless the user worked while the folder was read.
void installImportedTopicLocator();
