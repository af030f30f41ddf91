/*
 * Sends each image import to the starter held in g_starters, or straight to its job when that one
 * is empty.
 */
#include "sync/image-import-start.h"

#include "sync/image-import-job.h"

namespace dbp {

namespace {
ImageImportStarters g_starters;
} // namespace

bool startImageAlbumsImport(ktItem* owner, const QStringList& files, int position)
{
    if (!g_starters.albums)
        return importImageAlbums(owner, files, position);
    g_starters.albums(owner, files, position);
    return true;
}

void startImageFolderImport(ktTopic* parent, int position, const QString& folder)
{
    if (g_starters.folder)
        g_starters.folder(parent, position, folder);
    else
        importImageFolder(parent, position, folder);
}

void setImageImportStarters(ImageImportStarters starters)
{
    // Both are replaced together: setting only albums also clears an earlier folder starter.
    g_starters = std::move(starters);
}

} // namespace dbp
