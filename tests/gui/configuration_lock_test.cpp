// The configuration lock against what can stand where its file belongs: a folder, a link to nothing, a file that
// is not a lock. Each is either cleared or named to the user, never taken for another configurator.
#include "app/app_state.h"
#include "gui/configuration_lock.h"
#include "modal_driver.h"
#include "program_fixture.h"

#include <QLockFile>
#include <QMessageBox>
#include <QtTest>

using namespace cfx;
using cfx::test::ModalDriver;
using cfx::test::Program;

namespace {

QString lockPathOf(const std::filesystem::path& folder)
{
    return QString::fromStdString((folder / gui::kConfigurationLockName).string());
}

// Whether another configurator could take the lock now.
bool freeForAnother(const std::filesystem::path& folder)
{
    // A second QLockFile on the same path contends with the first even within one process, so the
    // probe needs no other program.
    QLockFile other(lockPathOf(folder));
    // Zero switches off expiry by age, so a lock held for long still counts as held.
    other.setStaleLockTime(0);
    // Zero means no waiting. If the probe does get the lock, `other` gives it up as it goes out of
    // scope, so asking does not keep the folder locked.
    return other.tryLock(0);
}

} // namespace

class ConfigurationLockTest : public QObject {
    Q_OBJECT
private slots:
    void aFolderOrAnUnreadableFileIsNamedAndTheUserChooses()
    {
        Program program({"A", "B"});
        AppState& state = program.state();
        const auto a = state.projectsFolder() / "A";
        const auto b = state.projectsFolder() / "B";
        std::filesystem::create_directory(a / gui::kConfigurationLockName);
        test::writeBytes(b / gui::kConfigurationLockName, "not a lock");
        // Both places are filled by one arg() call, so a percent sign in the path is not taken for
        // a place marker.
        const auto question = [&](int text, const char* name, const std::filesystem::path& folder) {
            return QString::fromStdString(state.catalogue[text]).arg(QString::fromLatin1(name), lockPathOf(folder));
        };
        QWidget window;
        ModalDriver driver;
        {
            gui::ConfigurationLock lock;
            // Queued before take(), which does not return until its question is answered.
            driver.expectMessage(question(2077, "A", a), QMessageBox::No);
            QVERIFY(!lock.take(&window, state.catalogue, a));
            // The same lock object asks again: a No is not remembered.
            driver.expectMessage(question(2077, "A", a), QMessageBox::Yes);
            QVERIFY(lock.take(&window, state.catalogue, a));
            QVERIFY(std::filesystem::is_directory(a / gui::kConfigurationLockName)); // the user's to remove
        }
        {
            gui::ConfigurationLock lock;
            driver.expectMessage(question(2078, "B", b), QMessageBox::Yes);
            QVERIFY(lock.take(&window, state.catalogue, b));
            // Yes lets the user go on, yet the file keeps its bytes.
            QCOMPARE(test::readBytes(b / gui::kConfigurationLockName), std::string("not a lock"));
        }
        QVERIFY(driver.finished());
        QCOMPARE(driver.failures, QStringList());
    }

    void aLinkToNothingGoesAndTheLockIsTaken()
    {
        Program program({"A"});
        AppState& state = program.state();
        const auto a = state.projectsFolder() / "A";
        std::filesystem::create_symlink(a / "gone", a / gui::kConfigurationLockName);
        ModalDriver driver;
        gui::ConfigurationLock lock;
        QVERIFY(lock.take(nullptr, state.catalogue, a));
        QCOMPARE(driver.failures, QStringList());
        // is_symlink looks at the link itself; exists() follows it and would report false even
        // with the link still there.
        QVERIFY(!std::filesystem::is_symlink(a / gui::kConfigurationLockName));
        // A lock file created through the link would have appeared here, at its target.
        QVERIFY(!std::filesystem::exists(a / "gone"));
        // `lock` is still in scope and holding, so the probe must fail.
        QVERIFY(!freeForAnother(a));
    }
};

QTEST_MAIN(ConfigurationLockTest)
#include "configuration_lock_test.moc"
