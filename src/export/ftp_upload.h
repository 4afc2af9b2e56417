#pragma once

// Publishing exported pages by FTP (libcurl): the page, its ".files" folder
// and the board pictures, into a folder of an FTP site.

#include <string>
#include <utility>
#include <vector>

namespace kelvra {

// The FTP destination of the HTML export (configuration section FTP).
struct TFtpSettings {
  std::string site;  // host, host:port or ftp://host[:port]
  std::string user;
  std::string password;    // kept for the run
  std::string folder;      // folder on the site; "" the login folder
  std::string file_name;   // name of the page
  std::string web_folder;  // public address of the folder, for the link shown afterwards
  bool remember_password = false;
};

// Key/value pairs to store in the configuration's FTP section. The password
// is stored only when the user asked to remember it; otherwise it lives for
// the run only and "Pass" is left out.
std::vector<std::pair<std::string, std::string>> FtpConfigEntries(const TFtpSettings& settings);

// One file to send: the local path and the path below the site's folder.
struct TFtpItem {
  std::string local;
  std::string remote;
};

struct TFtpResult {
  bool ok = false;
  int uploaded = 0;
  std::string error;  // what failed: connection, login, folder or transfer
};

// Sends every item over one connection, creating missing folders. Stops at
// the first failure.
TFtpResult FtpUpload(const TFtpSettings& settings, const std::vector<TFtpItem>& items);

// The items of an exported page: base + ".htm" as file_name, every file of
// base + ".files" (names starting with "." skipped) under file's name +
// ".files/", and with `pictures` the board pictures of "pics" beside them.
std::vector<TFtpItem> HtmlUploadItems(const std::string& base, const std::string& file_name,
                                      bool pictures);

// The address to open after an upload: web folder + "/" + file name.
std::string PublishedAddress(const TFtpSettings& settings);

}  // namespace kelvra
