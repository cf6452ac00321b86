<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>norvaly::CountdownWindow</name>
    <message>
        <source>This computer will power off in</source>
        <translation>Cet ordinateur s’éteindra dans</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>secondes</translation>
    </message>
    <message>
        <source>Power-off was refused: %1</source>
        <translation>L’extinction a été refusée : %1</translation>
    </message>
</context>
<context>
    <name>norvaly::ExceptionHandler</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>Impossible d’écrire dans %1</translation>
    </message>
    <message>
        <source>Unable to read %1</source>
        <translation>Impossible de lire %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erreur inconnue</translation>
    </message>
</context>
<context>
    <name>norvaly::SettingsWindow</name>
    <message>
        <source>&amp;Preview</source>
        <translation>É&amp;couter</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Arrêter</translation>
    </message>
    <message>
        <source>five minutes later</source>
        <translation>dans cinq minutes</translation>
    </message>
    <message>
        <source>ten minutes later</source>
        <translation>dans dix minutes</translation>
    </message>
    <message>
        <source>fifteen minutes later</source>
        <translation>dans quinze minutes</translation>
    </message>
    <message>
        <source>twenty minutes later</source>
        <translation>dans vingt minutes</translation>
    </message>
    <message>
        <source>half an hour later</source>
        <translation>dans une demi-heure</translation>
    </message>
    <message>
        <source>one hour later</source>
        <translation>dans une heure</translation>
    </message>
    <message>
        <source>two hours later</source>
        <translation>dans deux heures</translation>
    </message>
    <message>
        <source>three hours later</source>
        <translation>dans trois heures</translation>
    </message>
    <message>
        <source>four hours later</source>
        <translation>dans quatre heures</translation>
    </message>
    <message>
        <source>five hours later</source>
        <translation>dans cinq heures</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Jamais</translation>
    </message>
    <message>
        <source>Power-off is held off: a program asks the desktop to stay awake.</source>
        <translation>Extinction suspendue&#xa0;: un programme demande au bureau de rester actif.</translation>
    </message>
    <message>
        <source>Power-off is held off: %1.</source>
        <translation>Extinction suspendue&#xa0;: %1.</translation>
    </message>
    <message>
        <source>Your administrator has set the settings shown unavailable here.</source>
        <translation>Votre administrateur a fixé les réglages indisponibles ici.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Son</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>You can configure the time you leave off, your computer will  power off
automatically (If you choose Never,  your computer will not  power off 
automatically after you leave off)</source>
        <translation>Choisissez après combien de temps d’absence votre ordinateur s’éteint
automatiquement (avec « Jamais », votre ordinateur ne s’éteindra pas
automatiquement en votre absence)</translation>
    </message>
    <message>
        <source>Power off:</source>
        <translation>Extinction&#xa0;:</translation>
    </message>
    <message>
        <source>Show countdown window while your computer power off one minute ago</source>
        <translation>Afficher le compte à rebours dans la dernière minute avant l’extinction</translation>
    </message>
    <message>
        <source>Show system tray icon for easy access</source>
        <translation>Afficher l’icône dans la zone de notification pour un accès rapide</translation>
    </message>
    <message>
        <source>(If you hide system tray icon, press alt+s to show main window) </source>
        <translation>(Si l’icône est masquée, Alt+S affiche la fenêtre principale) </translation>
    </message>
    <message>
        <source>Idle time cannot be measured on this desktop, so Norvaly will not power off.</source>
        <translation>L’inactivité ne peut être mesurée sur ce bureau&#xa0;: Norvaly n’éteindra pas.</translation>
    </message>
    <message>
        <source>You can set the sound to play while your computer power off one minute ago</source>
        <translation>Choisissez le son joué dans la dernière minute avant l’extinction</translation>
    </message>
    <message>
        <source>Enable sound alarm</source>
        <translation>Activer l’alarme sonore</translation>
    </message>
    <message>
        <source>Sound file</source>
        <translation>Fichier son</translation>
    </message>
    <message>
        <source>Loop sound</source>
        <translation>Répéter le son</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Parcourir...</translation>
    </message>
    <message>
        <source>Set volume level</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>%1 Version %2 </source>
        <translation>%1 version %2 </translation>
    </message>
    <message>
        <source>WebSite:  </source>
        <translation>Site web&#xa0;:  </translation>
    </message>
    <message>
        <source>Support Email:  </source>
        <translation>Courriel d’assistance&#xa0;:  </translation>
    </message>
    <message>
        <source>Show Main Window</source>
        <translation>Afficher la fenêtre principale</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Masquer</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>MP3  Files{*.mp3} (*.mp3)</source>
        <translation>Fichiers MP3 (*.mp3)</translation>
    </message>
    <message>
        <source>WAV Files{*.wav} (*.wav)</source>
        <translation>Fichiers WAV (*.wav)</translation>
    </message>
    <message>
        <source>(Alt+S works here only in X11 windows: bind a desktop shortcut to norvaly --show)</source>
        <translation>(Alt+S ne fonctionne ici que dans les fenêtres X11 : associez un raccourci du bureau à norvaly --show)</translation>
    </message>
    <message>
        <source>No tray on this desktop: start Norvaly again, or use its menu in the applications list</source>
        <translation>Pas de zone de notification sur ce bureau : relancez Norvaly ou utilisez son menu dans la liste des applications</translation>
    </message>
    <message>
        <source>logind did not answer</source>
        <translation>logind n’a pas répondu</translation>
    </message>
    <message>
        <source>another user is logged in</source>
        <translation>un autre utilisateur est connecté</translation>
    </message>
    <message>
        <source>not allowed</source>
        <translation>non autorisé</translation>
    </message>
    <message>
        <source>logind is not running</source>
        <translation>logind n’est pas lancé</translation>
    </message>
    <message>
        <source>logind does not offer it</source>
        <translation>logind ne le propose pas</translation>
    </message>
    <message>
        <source>another shutdown is already under way</source>
        <translation>un autre arrêt est déjà en cours</translation>
    </message>
    <message>
        <source>Power-off is held off by an application (Wayland).</source>
        <translation>Extinction suspendue par une application (Wayland).</translation>
    </message>
    <message>
        <source>Power-off was refused: %1</source>
        <translation>L’extinction a été refusée : %1</translation>
    </message>
    <message>
        <source>Pause for 1 hour</source>
        <translation>Pause d’une heure</translation>
    </message>
    <message>
        <source>Pause for 2 hours</source>
        <translation>Pause de 2 heures</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <source>Paused until %1</source>
        <translation>En pause jusqu’à %1</translation>
    </message>
</context>
</TS>
