// The files and folders of an installation, named in one place: the
// databases a start opens, the update's lock and its staging folder, and
// the places a staged package goes to. Paths are GBK, below LOCAL_PATH.
#pragma once

#include <string>

namespace qel {
namespace dataspace {

struct InstallationPaths {
  explicit InstallationPaths(const std::string& root)
      : root(root),
        mainDatabase(root + "/data/qel_data.db"),
        catalogue(root + "/data/qel_exdata.db"),
        replacedCatalogue(root + "/data/qel_exdata.db.replaced"),
        updateLock(root + "/data/update.lock"),
        installedFiles(root + "/files"),
        installedListFolder(root + "/json"),
        installedList(root + "/json/local.qjson"),
        staging(root + "/temp"),
        stagedFiles(staging + "/files"),
        stagedDataFolder(staging + "/data"),
        stagedCatalogue(staging + "/data/qel_exdata.db"),
        stagedListFolder(staging + "/json"),
        stagedList(staging + "/json/local.qjson") {}

  std::string root;
  std::string mainDatabase;
  std::string catalogue;  // the second database, attached as EXDB
  // The catalogue an apply replaced, kept beside it until a start has read
  // the new one's company row.
  std::string replacedCatalogue;
  std::string updateLock;
  std::string installedFiles;
  std::string installedListFolder;
  std::string installedList;
  std::string staging;  // what a run downloads, until a start applies it
  std::string stagedFiles;
  std::string stagedDataFolder;
  std::string stagedCatalogue;
  std::string stagedListFolder;
  std::string stagedList;
};

}  // namespace dataspace
}  // namespace qel
