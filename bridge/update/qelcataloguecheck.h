// Whether a database file can serve as the installation's catalogue (the
// second database): the tables and columns the catalogue requests read and
// the reads a start and the catalogue lists make, tried on it before it
// replaces the one in use, and the start's read again once it is in place.
#pragma once

#include <string>
#include <vector>

namespace qel {
namespace dataspace {

// One table of the catalogue and the columns the client's requests read of
// it.
struct CatalogueTable {
  const char* name;
  std::vector<const char*> columns;
};

// Every table and column a request of the catalogue modules reads (the
// product-levels module reads a layout of its own and is left out). A test
// runs every request of those modules and holds this list against what
// SQLite reports them to read: a request that reads a column not listed
// here fails that test.
const std::vector<CatalogueTable>& CatalogueColumns();

// Checks a downloaded database before it is staged. The file is the
// client's own copy: it is first made a rollback-journal database (one in
// WAL mode could not be read from an installation its user may not write).
// Then SQLite's quick check of it, every table and column of
// CatalogueColumns() present, the start's company read and one read of each
// catalogue list through the modules' own handlers, on a connection of its
// own to the main database mainPath with path attached as the catalogue
// (nothing else is written). False, with the reason logged, when one fails.
bool IsReadableCatalogue(const std::string& path, const std::string& mainPath);

// The start's company read alone, on such a connection: whether a start
// with the file at path as its catalogue reads its company row.
bool StartReadsCompany(const std::string& path, const std::string& mainPath);

}  // namespace dataspace
}  // namespace qel
