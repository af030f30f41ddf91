#include "sync/image-import-start.h"

#include "frame/diag.h"

#define VLM_UNIT "global-bkjob"

namespace dbp {

namespace {
ImageImportStarters g_starters;
} // namespace

void importImageAlbums(ktItem* owner, const QStringList& files, int position)
{
    if (!g_starters.albums) {
        VLM_FAIL(QStringLiteral("image import not available"));
        return;
    }
    g_starters.albums(owner, files, position);
}

void importImageFolder(ktTopic* parent, int position, const QString& folder)
{
    if (!g_starters.folder) {
        VLM_FAIL(QStringLiteral("image import not available"));
        return;
    }
    g_starters.folder(parent, position, folder);
}

void setImageImportStarters(ImageImportStarters starters)
{
    g_starters = std::move(starters);
}

} // namespace dbp
