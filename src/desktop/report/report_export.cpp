#include "desktop/report/report_export.hpp"

#include "desktop/shell/file_commands.hpp"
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
#include <QUrl>

#include <poppler-qt6.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A new file beside its destination with the destination's suffix, put in place by commit
// only; removed unless committed. Each step that fails keeps what the user is told.
class PendingFile {
 public:
  explicit PendingFile(const QString& destination) : destination_(destination) {}
  ~PendingFile() {
    file_.close();
    if (fd_ >= 0) ::close(fd_);
    if (!path_.isEmpty() && !committed_) ::unlink(QFile::encodeName(path_).constData());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Created exclusively with mode 0600, with the destination's suffix in its name for the
  // tools that write by name. The file is reached through its own descriptor from then on,
  // whatever the folder's other writers do with the name.
  bool open() {
    const QFileInfo info(destination_);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QByteArray name =
        QFile::encodeName(info.dir().filePath(QStringLiteral(".%1.XXXXXX%2").arg(info.completeBaseName(), suffix)));
    fd_ = ::mkstemps(name.data(), static_cast<int>(QFile::encodeName(suffix).size()));
    if (fd_ < 0) {
      const int error = errno;
      // A folder that takes no new file, though the report itself may be writable; a missing
      // folder is said as it is.
      const bool folder = error == EACCES || error == EPERM || error == EROFS;
      return fail(systemReason(error), folder ? info.path() : QString());
    }
    path_ = QFile::decodeName(name);
    // The document writer closes the device it wrote; the file stays open here.
    const int writerFd = ::dup(fd_);
    if (writerFd < 0) return fail(systemReason(errno));
    if (!file_.open(writerFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
      ::close(writerFd);
      return fail(file_.errorString());
    }
    return true;
  }

  QFile& file() { return file_; }
  QString path() const { return path_; }

  bool write(const QByteArray& bytes) { return file_.write(bytes) == bytes.size() || fail(file_.errorString()); }

  // Flushed to disk, given the old file's permissions (or the usual ones of a new file) and
  // renamed over the destination in one step.
  bool commit() {
    if (fd_ < 0) return false;
    file_.close();  // a failed flush stays the file's error
    if (file_.error() != QFileDevice::NoError) return fail(file_.errorString());
    struct stat written {};
    if (::fstat(fd_, &written) != 0 || ::fsync(fd_) != 0) return fail(systemReason(errno));
    if (written.st_size <= 0) return fail(QStringLiteral("nothing was written"));
    struct stat old {};
    mode_t mode;
    if (::stat(QFile::encodeName(destination_).constData(), &old) == 0) {
      mode = old.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd_, mode) != 0) return fail(systemReason(errno));
    if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(destination_).constData()) != 0)
      return fail(systemReason(errno));
    committed_ = true;
    return true;
  }

  // Records why the save failed (the first reason only); answers false.
  bool fail(const QString& reason, const QString& folder = QString()) {
    if (reason_.isNull()) {
      reason_ = reason;
      folder_ = folder;
    }
    return false;
  }

  // The box's text once a step failed.
  QString failure() const {
    return QStringLiteral("Could not write to this file: ") +
           saveFailureText(destination_, reason_, folder_, QStringLiteral("report"));
  }

 private:
  QString destination_;
  QString path_;
  int fd_ = -1;
  QFile file_;
  bool committed_ = false;
  QString reason_;
  QString folder_;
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

// Each saver answers the text of the box to show, null when the file was written.

QString savePrinted(const QTextDocument& document, const QString& fileName, bool postScript) {
  PendingFile out(fileName);
  if (!out.open()) return out.failure();
  if (!postScript) {
    if (!printPdf(document, out.path())) out.fail(QStringLiteral("the PDF could not be printed"));
  } else {
    QTemporaryFile pdf(QDir(QDir::tempPath()).filePath(QStringLiteral("report.XXXXXX.pdf")));
    if (!pdf.open()) {
      out.fail(QStringLiteral("the PDF it is made from could not be created in %1 (%2)")
                   .arg(QDir::tempPath(), pdf.errorString()));
    } else {
      pdf.close();
      if (!printPdf(document, pdf.fileName()))
        out.fail(QStringLiteral("the PDF could not be printed"));
      else if (!postScriptConverter().convert(pdf.fileName(), out.path()))
        out.fail(QStringLiteral("the PDF could not be turned into PostScript"));
    }
  }
  if (!out.commit()) return out.failure();
  return QString();
}

// Null when `destination` now holds a copy of `source`.
QString copyInPlace(const QString& source, const QString& destination) {
  PendingFile out(destination);
  QFile from(source);
  if (!from.open(QIODevice::ReadOnly))
    out.fail(QStringLiteral("the image %1 could not be read (%2)").arg(source, from.errorString()));
  else if (out.open() && out.write(from.readAll()) && out.commit())
    return QString();
  return out.failure();
}

QString saveHtml(const QTextDocument& document, const QStringList& imageFiles, const QString& fileName) {
  PendingFile out(fileName);
  if (!out.open()) return out.failure();
  QString html = document.toHtml();
  const QFileInfo target(fileName);
  // The images go into one folder beside the page, so that a report of many models does not
  // strew its pictures over the user's folder and the page moves with one folder.
  const QString folder = htmlImageFolder(fileName);
  // A relative reference: percent-encoded, so that a space, '#' or a quote in the report's
  // name neither breaks the link nor the markup it sits in.
  const QString reference = QString::fromLatin1(QUrl::toPercentEncoding(folder));
  bool folderMade = false;
  for (qsizetype i = 0; i < imageFiles.size(); ++i) {
    const QString& image = imageFiles[i];
    if (image.isEmpty() || !html.contains(image)) continue;
    // A folder that cannot be made shows as the copy's failure, with its reason.
    if (!folderMade) folderMade = target.dir().mkpath(folder);
    const QString copy = QStringLiteral("%1.%2").arg(i).arg(QFileInfo(image).suffix());
    const QString failure = copyInPlace(image, target.dir().filePath(folder + QLatin1Char('/') + copy));
    if (!failure.isNull()) return failure;
    html.replace(image, reference + QLatin1Char('/') + copy);
  }
  if (!out.write(html.toUtf8()) || !out.commit()) return out.failure();
  return QString();
}

QString saveWithWriter(const QTextDocument& document, const QString& fileName) {
  PendingFile out(fileName);
  if (!out.open()) return out.failure();
  QTextDocumentWriter writer;
  writer.setDevice(&out.file());
  // The name of a file opened by its descriptor is not the writer's to see.
  writer.setFormat(QFileInfo(fileName).suffix().toLower().toLatin1());
  if (!writer.write(&document)) {
    QString text = QStringLiteral("Could not write the report file in this format. Supported formats are: ");
    for (const QByteArray& format : QTextDocumentWriter::supportedDocumentFormats())
      text += QString::fromLatin1(format) + QLatin1Char(' ');
    return text;
  }
  if (!out.commit()) return out.failure();
  return QString();
}

}  // namespace

QString htmlImageFolder(const QString& fileName) {
  return QFileInfo(fileName).completeBaseName() + QStringLiteral("_files");
}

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
  QString failure;
  if (lower.endsWith(QLatin1String(".pdf")) || lower.endsWith(QLatin1String(".ps")))
    failure = savePrinted(document, fileName, lower.endsWith(QLatin1String(".ps")));
  else if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm")))
    failure = saveHtml(document, imageFiles, fileName);
  else
    failure = saveWithWriter(document, fileName);
  if (!failure.isNull()) {
    // File names hold any character; none of them is markup.
    userPrompt().critical(parent, saveTitle(), failure, Qt::PlainText);
    return false;
  }
  userPrompt().openFile(fileName);
  return true;
}
