<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>norvaly::CountdownWindow</name>
    <message>
        <source>This computer will power off in</source>
        <translation>Dieser Computer schaltet sich aus in</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>Power-off was refused: %1</source>
        <translation>Das Ausschalten wurde abgelehnt: %1</translation>
    </message>
</context>
<context>
    <name>norvaly::ExceptionHandler</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>%1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Unable to read %1</source>
        <translation>%1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>norvaly::SettingsWindow</name>
    <message>
        <source>&amp;Preview</source>
        <translation>&amp;Anhören</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stopp</translation>
    </message>
    <message>
        <source>five minutes later</source>
        <translation>nach fünf Minuten</translation>
    </message>
    <message>
        <source>ten minutes later</source>
        <translation>nach zehn Minuten</translation>
    </message>
    <message>
        <source>fifteen minutes later</source>
        <translation>nach fünfzehn Minuten</translation>
    </message>
    <message>
        <source>twenty minutes later</source>
        <translation>nach zwanzig Minuten</translation>
    </message>
    <message>
        <source>half an hour later</source>
        <translation>nach einer halben Stunde</translation>
    </message>
    <message>
        <source>one hour later</source>
        <translation>nach einer Stunde</translation>
    </message>
    <message>
        <source>two hours later</source>
        <translation>nach zwei Stunden</translation>
    </message>
    <message>
        <source>three hours later</source>
        <translation>nach drei Stunden</translation>
    </message>
    <message>
        <source>four hours later</source>
        <translation>nach vier Stunden</translation>
    </message>
    <message>
        <source>five hours later</source>
        <translation>nach fünf Stunden</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Power-off is held off: a program asks the desktop to stay awake.</source>
        <translation>Ausschalten aufgeschoben: Ein Programm bittet den Desktop, wach zu bleiben.</translation>
    </message>
    <message>
        <source>Power-off is held off: %1.</source>
        <translation>Ausschalten aufgeschoben: %1.</translation>
    </message>
    <message>
        <source>Your administrator has set the settings shown unavailable here.</source>
        <translation>Die hier gesperrten Einstellungen hat Ihr Administrator festgelegt.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Klang</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>You can configure the time you leave off, your computer will  power off
automatically (If you choose Never,  your computer will not  power off 
automatically after you leave off)</source>
        <translation>Hier stellen Sie ein, nach welcher Zeit ohne Eingabe sich Ihr Computer
automatisch ausschaltet (bei „Nie“ schaltet er sich nicht automatisch
aus, wenn Sie ihn verlassen)</translation>
    </message>
    <message>
        <source>Power off:</source>
        <translation>Ausschalten:</translation>
    </message>
    <message>
        <source>Show countdown window while your computer power off one minute ago</source>
        <translation>Countdown-Fenster in der letzten Minute vor dem Ausschalten zeigen</translation>
    </message>
    <message>
        <source>Show system tray icon for easy access</source>
        <translation>Symbol im Infobereich für schnellen Zugriff zeigen</translation>
    </message>
    <message>
        <source>(If you hide system tray icon, press alt+s to show main window) </source>
        <translation>(Ist das Symbol ausgeblendet, zeigt Alt+S das Hauptfenster) </translation>
    </message>
    <message>
        <source>Idle time cannot be measured on this desktop, so Norvaly will not power off.</source>
        <translation>Die Leerlaufzeit ist auf diesem Desktop nicht messbar; Norvaly schaltet nicht aus.</translation>
    </message>
    <message>
        <source>You can set the sound to play while your computer power off one minute ago</source>
        <translation>Hier wählen Sie den Klang für die letzte Minute vor dem Ausschalten</translation>
    </message>
    <message>
        <source>Enable sound alarm</source>
        <translation>Klangalarm einschalten</translation>
    </message>
    <message>
        <source>Sound file</source>
        <translation>Klangdatei</translation>
    </message>
    <message>
        <source>Loop sound</source>
        <translation>Klang wiederholen</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Durchsuchen...</translation>
    </message>
    <message>
        <source>Set volume level</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>%1 Version %2 </source>
        <translation>%1 Version %2 </translation>
    </message>
    <message>
        <source>WebSite:  </source>
        <translation>Webseite:  </translation>
    </message>
    <message>
        <source>Support Email:  </source>
        <translation>Support-E-Mail:  </translation>
    </message>
    <message>
        <source>Show Main Window</source>
        <translation>Hauptfenster zeigen</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>MP3  Files{*.mp3} (*.mp3)</source>
        <translation>MP3-Dateien (*.mp3)</translation>
    </message>
    <message>
        <source>WAV Files{*.wav} (*.wav)</source>
        <translation>WAV-Dateien (*.wav)</translation>
    </message>
    <message>
        <source>(Alt+S works here only in X11 windows: bind a desktop shortcut to norvaly --show)</source>
        <translation>(Alt+S wirkt hier nur in X11-Fenstern: Legen Sie ein Tastenkürzel des Desktops auf norvaly --show)</translation>
    </message>
    <message>
        <source>No tray on this desktop: start Norvaly again, or use its menu in the applications list</source>
        <translation>Kein Infobereich auf diesem Desktop: Starten Sie Norvaly erneut oder nutzen Sie sein Menü in der Anwendungsliste</translation>
    </message>
    <message>
        <source>logind did not answer</source>
        <translation>logind hat nicht geantwortet</translation>
    </message>
    <message>
        <source>another user is logged in</source>
        <translation>ein anderer Benutzer ist angemeldet</translation>
    </message>
    <message>
        <source>not allowed</source>
        <translation>nicht erlaubt</translation>
    </message>
    <message>
        <source>logind is not running</source>
        <translation>logind läuft nicht</translation>
    </message>
    <message>
        <source>logind does not offer it</source>
        <translation>logind bietet es nicht an</translation>
    </message>
    <message>
        <source>another shutdown is already under way</source>
        <translation>ein anderes Herunterfahren läuft bereits</translation>
    </message>
    <message>
        <source>Power-off is held off by an application (Wayland).</source>
        <translation>Ausschalten aufgeschoben durch eine Anwendung (Wayland).</translation>
    </message>
    <message>
        <source>Power-off was refused: %1</source>
        <translation>Das Ausschalten wurde abgelehnt: %1</translation>
    </message>
    <message>
        <source>Pause for 1 hour</source>
        <translation>1 Stunde pausieren</translation>
    </message>
    <message>
        <source>Pause for 2 hours</source>
        <translation>2 Stunden pausieren</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Paused until %1</source>
        <translation>Pausiert bis %1</translation>
    </message>
</context>
</TS>
