#pragma once
// Image-file transfer requests made by the merge: the merge changes image
// objects in memory only, their media files follow after both databases are
// stored.

#include <QList>
#include <QString>

namespace snc {

class image;

enum ResolutionKind {
    rk_UP = 0,      // remote image got new content: upload the local file
    rk_DOWN = 1,    // local image got new content: download the remote file
    rk_DEL_L = 2,   // a local image was deleted: delete the local file
    rk_DEL_R = 3,   // a remote image was deleted: delete the remote file
    rk_MOVE_L = 4,  // a local image got another owner: move the local file
    rk_MOVE_R = 5,  // the same for a remote image
};

// A plain record copied by value. Copies share the two held images without
// taking references; only releaseOwner and releaseImage drop them.
class ResolutionRequest {
public:
    int id = -1;
    QString syid;
    int update_type = -1;
    int local_img_id = -1;
    int remote_owner_id = -1;
    int remote_owner2_id = -1;
    QString file_name;
    // Set when completing the ids found one that is not a usable row id; such
    // a request must stay pending and must not be carried out.
    bool invalid = false;

    // When set, remote_owner_id is taken from this image's owner once stored.
    void setOwnerRef(image* img);
    // When set, local_img_id is taken from this image once stored.
    void setImageRef(image* img);
    void releaseOwner();
    void releaseImage();
    image* ownerSource() const { return m_ownerSource; }
    image* imageSource() const { return m_imageSource; }

    QString toString() const;
    static QString kindName(int updateType);

    // True when the ids and the file name may be used to build paths: a
    // plain file name and the positive ids the kind needs.
    bool isSafeToResolve() const;

private:
    image* m_ownerSource = nullptr;
    image* m_imageSource = nullptr;
};

using ResolutionRequestList = QList<ResolutionRequest>;

// "#" for 0 and -1, else the decimal digits.
QString idDebugText(int id);

// After both databases are stored: fills the ids still missing from the held
// images and drops the references. A request whose ids are not usable is
// logged and flagged invalid.
void completeResolutionRequests(ResolutionRequestList& list);
// Drops every held reference of the list (a list that will not be used).
void releaseResolutionRequests(ResolutionRequestList& list);

} // namespace snc
