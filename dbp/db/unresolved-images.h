#pragma once
// Images of the data database whose file is still to be fetched from the web
// (images of the sample database, pictures pasted from web pages), by source
// URL, fetched one URL after the other: always the smallest URL first.
//
// Only http and https URLs are taken. While registered, an image and its
// owner item each carry one reference of the registry. Images of a database
// that is no longer the open data database are dropped, and the whole
// registry is emptied when the views detach from a closed database, so a
// late download never writes into another database's folders.
//
// GUI thread only.

#include <QtGlobal>
#include <vector>

class QByteArray;
class QUrl;
class ktImageAttachment;
class ktTopic;

namespace dbp {

// Largest download accepted for one image.
constexpr qint64 kMaxImageDownloadBytes = 32 * 1024 * 1024;

// The http or https URL of the image's trimmed source reference; an invalid
// URL when it is none.
QUrl downloadUrlOf(const ktImageAttachment* image);

// Registers the image when its file is missing and its source reference is
// an http or https URL ("+unresolved-image:" with the URL).
void registerUnresolvedImage(ktImageAttachment* image);
// Registers without looking at the file; nothing happens for an image that is
// already registered, one without owner, one that does not belong to the
// open data database, or one whose source is not an http or https URL. A
// newly registered image is marked download-pending.
void addUnresolvedImage(ktImageAttachment* image);
void addUnresolvedImages(const std::vector<ktImageAttachment*>& images);
// Registers the waiting images of every item below the topic (not of the
// topic itself), loading image lists where needed.
void registerUnresolvedImages(ktTopic* topic);

// The first image of the smallest URL; null when none waits.
ktImageAttachment* firstUnresolvedImage();
// The first image registered under the URL, or null.
ktImageAttachment* unresolvedImageByUrl(const QUrl& url);
// Every image registered under the URL, in registration order.
std::vector<ktImageAttachment*> unresolvedImagesByUrl(const QUrl& url);
// Takes the URL out (its images are told resolved to their owners and lose
// the registry's references) and returns the image to fetch next, or null.
// An unknown URL changes nothing and gives null.
ktImageAttachment* takeNextUnresolvedImage(const QUrl& url);
int unresolvedImageCount();
// Drops every entry with its references.
void clearUnresolvedImages();

// Starts the download of the first waiting image through the window
// ("init-image-resolve"), or writes "no-unresolved-images". While a download
// started here has not finished yet it only writes "image resolution already
// in progress, skipped new process init": the running chain takes the
// images registered meanwhile.
void startImageResolve();
// The URL whose download was started here and has not been finished; empty
// when none runs.
QUrl imageDownloadInFlight();
// The end of the download of url, with the bytes received (empty when the
// transfer failed or was refused). Nothing is written unless the bytes
// decode as a picture ("image transfer error", "image download too large",
// "failed to load image file"); then every image waiting for url gets its
// image file (at most 1600 x 1200, written whole under a temporary name and
// renamed) and its 100 x 75 thumbnail, both readable by the owner alone
// ("saved:"); an image without file name first gets one from its URL. The
// pending marks are cleared and the rows repainted, the url is taken out
// and the next download starts. An url nothing waits for writes "failed to
// locate image obj in unresolved list". Returns the number of images whose
// files were written.
int finishImageDownload(const QUrl& url, const QByteArray& bytes);

} // namespace dbp
