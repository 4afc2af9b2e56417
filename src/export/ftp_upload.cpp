#include "export/ftp_upload.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace kelvra {
namespace fs = std::filesystem;
namespace {

void GlobalInit() {
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)done;
}

// Path segments percent-encoded, "/" kept.
std::string EscapePath(CURL* curl, const std::string& path) {
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = std::min(path.find('/', start), path.size());
    const std::string segment = path.substr(start, slash - start);
    if (!segment.empty()) {
      char* escaped = curl_easy_escape(curl, segment.c_str(), static_cast<int>(segment.size()));
      if (!out.empty()) out += '/';
      out += escaped ? escaped : segment.c_str();
      curl_free(escaped);
    }
    start = slash + 1;
  }
  return out;
}

std::string SiteUrl(const std::string& site) {
  std::string host = site;
  if (host.rfind("ftp://", 0) == 0) host = host.substr(6);
  while (!host.empty() && host.back() == '/') host.pop_back();
  return "ftp://" + host + "/";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> FtpConfigEntries(const TFtpSettings& s) {
  std::vector<std::pair<std::string, std::string>> entries = {{"Site", s.site},
                                                              {"User", s.user},
                                                              {"Folder", s.folder},
                                                              {"FileName", s.file_name},
                                                              {"WebFolder", s.web_folder}};
  if (s.remember_password) entries.insert(entries.begin() + 2, {"Pass", s.password});
  return entries;
}

TFtpResult FtpUpload(const TFtpSettings& settings, const std::vector<TFtpItem>& items) {
  GlobalInit();
  TFtpResult result;
  if (settings.site.empty()) {
    result.error = "no FTP site given";
    return result;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    result.error = "cannot start the FTP client";
    return result;
  }
  char message[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // An absolute folder starts at the server's root ("%2F"), a relative one at the login folder.
  std::string folder = settings.folder;
  std::string prefix = SiteUrl(settings.site);
  if (!folder.empty() && folder.front() == '/') prefix += "%2F";
  folder = EscapePath(c, folder);
  if (!folder.empty()) folder += '/';
  for (const TFtpItem& item : items) {
    std::FILE* file = std::fopen(item.local.c_str(), "rb");
    if (!file) {
      result.error = "cannot read " + item.local;
      return result;
    }
    std::error_code ec;
    const auto size = fs::file_size(item.local, ec);
    const std::string url = prefix + folder + EscapePath(c, item.remote);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_READDATA, file);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ec ? 0 : size));
    message[0] = 0;
    const CURLcode code = curl_easy_perform(c);
    std::fclose(file);
    if (code != CURLE_OK) {
      result.error = "FTP upload of " + item.remote +
                     " failed: " + (message[0] ? std::string(message) : curl_easy_strerror(code));
      return result;
    }
    ++result.uploaded;
  }
  result.ok = true;
  return result;
}

std::vector<TFtpItem> HtmlUploadItems(const std::string& base, const std::string& file_name,
                                      bool pictures) {
  std::vector<TFtpItem> items = {{base + ".htm", file_name}};
  const std::string remote_name = fs::path(file_name).replace_extension().string();
  auto folder = [&](const fs::path& local, const std::string& remote) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(local, ec))
      if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) items.push_back({f.string(), remote + "/" + f.filename().string()});
  };
  folder(base + ".files", remote_name + ".files");
  if (pictures) folder(fs::path(base).parent_path() / "pics", "pics");
  return items;
}

std::string PublishedAddress(const TFtpSettings& settings) {
  std::string web = settings.web_folder;
  while (!web.empty() && web.back() == '/') web.pop_back();
  return web + "/" + settings.file_name;
}

}  // namespace kelvra
