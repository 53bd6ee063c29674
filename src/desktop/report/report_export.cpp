#include "desktop/report/report_export.hpp"

#include "desktop/shell/user_prompt.hpp"

#include <QAbstractTextDocumentLayout>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QList>
#include <QPageLayout>
#include <QPrinter>
#include <QScreen>
#include <QSizeF>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextFrame>
#include <QTextTable>

#include <poppler-qt6.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PopplerPostScriptConverter : public PostScriptConverter {
 public:
  bool convert(const QString& pdfPath, const QString& postScriptPath) override {
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(pdfPath);
    if (!pdf || pdf->isLocked() || pdf->numPages() < 1) return false;
    QList<int> pages;
    for (int i = 1; i <= pdf->numPages(); ++i) pages.append(i);
    std::unique_ptr<Poppler::Page> first = pdf->page(0);
    if (!first) return false;
    const QSizeF size = first->pageSizeF();  // points, as PostScript measures paper
    std::unique_ptr<Poppler::PSConverter> converter = pdf->psConverter();
    converter->setOutputFileName(postScriptPath);
    converter->setPageList(pages);
    converter->setPaperWidth(qRound(size.width()));
    converter->setPaperHeight(qRound(size.height()));
    return converter->convert();
  }
};

PopplerPostScriptConverter& popplerConverter() {
  static PopplerPostScriptConverter converter;
  return converter;
}

PostScriptConverter* installedConverter = nullptr;

const QString saveTitle() { return QStringLiteral("Save Report"); }

void cannotWrite(QWidget* parent) {
  userPrompt().critical(parent, saveTitle(), QStringLiteral("Could not open file for writing."));
}

// A new file beside its destination with the destination's suffix (the document writer reads
// the format from it), put in place by commit only.
class PendingFile {
 public:
  explicit PendingFile(const QString& destination) : destination_(destination) {
    const QFileInfo info(destination);
    temporary_.setFileTemplate(info.dir().filePath(QStringLiteral(".%1.XXXXXX.%2").arg(info.completeBaseName(),
                                                                                        info.suffix())));
  }

  bool open() { return temporary_.open(); }
  QFile& file() { return temporary_; }
  QString path() const { return temporary_.fileName(); }

  // Flushed to disk, given the old file's permissions (or the usual ones of a new file) and
  // renamed over the destination in one step.
  bool commit() {
    temporary_.close();
    QFile written(path());
    if (!written.open(QIODevice::ReadWrite) || written.size() <= 0 || ::fsync(written.handle()) != 0) return false;
    written.close();
    struct stat old {};
    mode_t mode;
    if (::stat(QFile::encodeName(destination_).constData(), &old) == 0) {
      mode = old.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::chmod(QFile::encodeName(path()).constData(), mode) != 0) return false;
    if (std::rename(QFile::encodeName(path()).constData(), QFile::encodeName(destination_).constData()) != 0)
      return false;
    temporary_.setAutoRemove(false);
    return true;
  }

 private:
  QString destination_;
  QTemporaryFile temporary_;
};

}  // namespace

void keepTablesOnOnePage(QTextDocument& document) {
  const double page = document.pageSize().height();
  if (!(page > 0)) return;
  const QTextFrameFormat root = document.rootFrame()->frameFormat();
  const double usable = page - root.topMargin() - root.bottomMargin();
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  for (QTextFrame* frame : document.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (table == nullptr) continue;
    const QRectF box = layout->frameBoundingRect(table);
    // A table taller than a page must break somewhere; any other moves down whole.
    if (!(box.height() < usable)) continue;
    const double pageEnd = (std::floor(box.top() / page) + 1) * page - root.bottomMargin();
    if (box.bottom() <= pageEnd) continue;
    QTextTableFormat format = table->format();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    table->setFormat(format);
  }
}

void setUpReportPrinter(QPrinter& printer, const QString& path) {
  printer.setPageOrientation(QPageLayout::Landscape);
  // The whole sheet: the document's margins are the page's, not added to the printer's own.
  printer.setFullPage(true);
  printer.setDocName(QStringLiteral("Plexadyne Report"));
  printer.setOutputFileName(path);
  printer.setOutputFormat(QPrinter::PdfFormat);
}

std::unique_ptr<QTextDocument> reportPages(const QTextDocument& document, QPrinter& printer) {
  // The pages as the printing of an unpaginated document lays them out (its 2 cm margins, the
  // printer's page), so that the tables can be kept whole before anything is printed.
  std::unique_ptr<QTextDocument> pages(document.clone());
  pages->documentLayout()->setPaintDevice(&printer);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpiX = screen != nullptr ? screen->logicalDotsPerInchX() : 96.0;
  const double dpiY = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  QTextFrameFormat margins = pages->rootFrame()->frameFormat();
  margins.setLeftMargin(static_cast<int>(2 / 2.54 * dpiX));
  margins.setRightMargin(static_cast<int>(2 / 2.54 * dpiX));
  margins.setTopMargin(static_cast<int>(2 / 2.54 * dpiY));
  margins.setBottomMargin(static_cast<int>(2 / 2.54 * dpiY));
  pages->rootFrame()->setFrameFormat(margins);
  pages->setPageSize(QSizeF(printer.width(), printer.height()));
  keepTablesOnOnePage(*pages);
  return pages;
}

namespace {

bool printPdf(const QTextDocument& document, const QString& path) {
  QPrinter printer(QPrinter::ScreenResolution);
  setUpReportPrinter(printer, path);
  reportPages(document, printer)->print(&printer);
  return printer.printerState() != QPrinter::Error && QFileInfo(path).size() > 0;
}

bool savePrinted(QWidget* parent, const QTextDocument& document, const QString& fileName, bool postScript) {
  PendingFile out(fileName);
  if (!out.open()) {
    cannotWrite(parent);
    return false;
  }
  bool written;
  if (!postScript) {
    written = printPdf(document, out.path());
  } else {
    QTemporaryFile pdf(QDir(QDir::tempPath()).filePath(QStringLiteral("report.XXXXXX.pdf")));
    written = pdf.open();
    if (written) {
      pdf.close();
      written = printPdf(document, pdf.fileName()) && postScriptConverter().convert(pdf.fileName(), out.path());
    }
  }
  if (!written || !out.commit()) {
    cannotWrite(parent);
    return false;
  }
  return true;
}

bool copyInPlace(const QString& source, const QString& destination) {
  QFile from(source);
  if (!from.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = from.readAll();
  PendingFile out(destination);
  return out.open() && out.file().write(bytes) == bytes.size() && out.commit();
}

bool saveHtml(QWidget* parent, const QTextDocument& document, const QStringList& imageFiles, const QString& fileName) {
  PendingFile out(fileName);
  if (!out.open()) {
    cannotWrite(parent);
    return false;
  }
  QString html = document.toHtml();
  const QFileInfo target(fileName);
  for (qsizetype i = 0; i < imageFiles.size(); ++i) {
    const QString& image = imageFiles[i];
    if (image.isEmpty() || !html.contains(image)) continue;
    const QString copy = QStringLiteral("%1_%2.%3").arg(target.completeBaseName()).arg(i).arg(QFileInfo(image).suffix());
    if (!copyInPlace(image, target.dir().filePath(copy))) {
      cannotWrite(parent);
      return false;
    }
    html.replace(image, copy);
  }
  const QByteArray bytes = html.toUtf8();
  if (out.file().write(bytes) != bytes.size() || !out.commit()) {
    cannotWrite(parent);
    return false;
  }
  return true;
}

bool saveWithWriter(QWidget* parent, const QTextDocument& document, const QString& fileName) {
  PendingFile out(fileName);
  if (!out.open()) {
    cannotWrite(parent);
    return false;
  }
  QTextDocumentWriter writer;
  writer.setDevice(&out.file());
  if (!writer.write(&document)) {
    QString text = QStringLiteral("Could not write the report file in this format. Supported formats are: ");
    for (const QByteArray& format : QTextDocumentWriter::supportedDocumentFormats())
      text += QString::fromLatin1(format) + QLatin1Char(' ');
    userPrompt().critical(parent, saveTitle(), text);
    return false;
  }
  if (!out.commit()) {
    cannotWrite(parent);
    return false;
  }
  return true;
}

}  // namespace

PostScriptConverter& postScriptConverter() {
  return installedConverter != nullptr ? *installedConverter : popplerConverter();
}

PostScriptConverter* setPostScriptConverter(PostScriptConverter* converter) {
  PostScriptConverter* previous = installedConverter;
  installedConverter = converter;
  return previous;
}

bool exportReport(QWidget* parent, const QTextDocument& document, const QStringList& imageFiles,
                  const QString& fileName) {
  const QString lower = fileName.toLower();
  bool saved;
  if (lower.endsWith(QLatin1String(".pdf")) || lower.endsWith(QLatin1String(".ps")))
    saved = savePrinted(parent, document, fileName, lower.endsWith(QLatin1String(".ps")));
  else if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm")))
    saved = saveHtml(parent, document, imageFiles, fileName);
  else
    saved = saveWithWriter(parent, document, fileName);
  if (saved) userPrompt().openFile(fileName);
  return saved;
}
