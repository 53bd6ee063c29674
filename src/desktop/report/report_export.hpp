#pragma once
// Saving a shown report as a document: PDF, PostScript, HTML (with the report's images copied
// beside it) or any format the toolkit's document writer knows, chosen by the file name's
// suffix. Every format is written into a temporary file beside the destination and then
// renamed over it, so an old report survives a failed save whole. Failures are told to the
// user in a box; a saved file is handed to the desktop's viewer.

#include <QString>
#include <QStringList>

#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

// Turns a PDF file into a PostScript file with the same pages.
class PostScriptConverter {
 public:
  virtual ~PostScriptConverter() = default;
  // False when the PDF cannot be read or the PostScript file cannot be written.
  virtual bool convert(const QString& pdfPath, const QString& postScriptPath) = 0;
};

// The converter in force: Poppler's unless another was installed.
PostScriptConverter& postScriptConverter();
// Installs a converter (not owned); null restores Poppler's. Answers the previous one.
PostScriptConverter* setPostScriptConverter(PostScriptConverter* converter);

// Gives every top-level table of a paginated document that would cross a page's end, but fits
// on a page, a page break before it, so that it is printed whole on the next page.
void keepTablesOnOnePage(QTextDocument& document);

// A printer for a report saved as PDF into `path`: landscape, the whole sheet.
void setUpReportPrinter(QPrinter& printer, const QString& path);
// A copy of `document` laid out on the printer's pages as it is printed: 2 cm margins, and every
// table that fits on a page kept whole on one.
std::unique_ptr<QTextDocument> reportPages(const QTextDocument& document, QPrinter& printer);

// The folder beside an HTML report that holds its images: the report's name without its last
// suffix, then "_files".
QString htmlImageFolder(const QString& fileName);

// Writes `document` to `fileName`. `imageFiles` are the report's own image files, by index;
// an HTML file gets a copy of each one its markup refers to, named by its index, in the folder
// htmlImageFolder names beside it ("report.html" gives report_files/0.png, ...), and refers to
// the copies there.
// Boxes go to `parent`. True when the file was written (and handed to the viewer).
bool exportReport(QWidget* parent, const QTextDocument& document, const QStringList& imageFiles,
                  const QString& fileName);
