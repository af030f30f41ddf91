#pragma once
// Our small layer over the Graphviz libraries (cgraph, gvc) of the system:
// whether they can be used, what a new layout context must offer, and their
// version. The graph builder asks vlmGraphvizCheck before every graph and
// vlmDefineGraphvizPlugins with every context it makes; the about box shows
// the version.
//
// Debian's gvc loads its layout and render plug-ins itself, from the plug-in
// list of the installation, the first time a context needs them; these
// functions make sure the engines the program offers are among them.

#include <QString>
#include <QStringList>

typedef struct GVC_s GVC_t;

// Non-zero when a layout context can be made and offers every layout engine
// the program lets the user choose (graphvizLayouts). Found out once per
// process.
int vlmGraphvizCheck();

// Makes sure the context offers the program's layout engines (loading the
// installed plug-ins when that has not happened yet); returns how many of
// them it offers. Each missing engine is a failed check.
int vlmDefineGraphvizPlugins(GVC_t* gvc);

// The version of the Graphviz library in use, for example "2.43.0"; empty
// when no context can be made.
QString vlmGraphvizVersion();

// The names of the plug-ins of a kind ("layout", "render", ...) the context
// offers, in the library's order, without their package suffix.
QStringList vlmGraphvizPlugins(GVC_t* gvc, const char* kind);
