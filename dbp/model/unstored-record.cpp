/*
 * Answers both statement requests of a memory-only record with a failed check and an empty string.
 */
#include "model/unstored-record.h"

#include "frame/diag.h"

#define VLM_UNIT "unstored-record"

namespace dbp {

QString unstored_record::positionStatement() const
{
    VLM_FAIL(QStringLiteral("NA"));
    return QString();
}

QString unstored_record::pindexStatement() const
{
    VLM_FAIL(QStringLiteral("NA"));
    return QString();
}

} // namespace dbp
