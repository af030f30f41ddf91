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
// ("init-image-resolve"), or writes "no-unresolved-images". Nothing while a
// download started here has not finished yet.
void startImageResolve();
// The end of the download of url: when bytes decode as an image, writes the
// image file (at most 1600 x 1200) and its 100 x 75 thumbnail of every image
// waiting for url (a missing file name is first made from the URL), clears
// their pending marks and repaints their rows; then takes the url out and
// starts the next download. Empty or undecodable bytes write nothing.
// Returns the number of images whose file was written.
int finishImageDownload(const QUrl& url, const QByteArray& bytes);

} // namespace dbp
