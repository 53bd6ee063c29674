#pragma once
// What the user is told when an update check ends: the offer of a newer version, that this is
// the latest one, or that the service could not be reached.

#include <boost/property_tree/ptree_fwd.hpp>

#include <QString>

class QWidget;

// Whether the reply offers a newer version than this build: a higher "latest.version", or the
// same one with a higher "latest.build" unless the option "majorUpdatesOnly" is on. A number
// that is missing or not a decimal integer counts as this build's own.
bool newerVersionOffered(const boost::property_tree::ptree& updateInformation);

// Where "Download" leads: the reply's "latest.download_url" when it is an http or https
// address, else empty (the reply must not choose what else the browser opens).
QString downloadAddress(const boost::property_tree::ptree& updateInformation);

// The offer box; when the user chooses "Download" the address is opened in the web browser
// and the answer is true. A reply without a download address only tells the news (false).
bool showUpdateOffer(QWidget* parent, const boost::property_tree::ptree& updateInformation);

// "You are running the latest version."
void showLatestVersion(QWidget* parent);

// The failure box with the check's log as its details; true when the user chose Retry.
bool showUpdateFailure(QWidget* parent, const QString& log);
