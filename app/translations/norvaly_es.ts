<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>norvaly::CountdownWindow</name>
    <message>
        <source>This computer will power off in</source>
        <translation>Este equipo se apagará en</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>segundos</translation>
    </message>
    <message>
        <source>Power-off was refused: %1</source>
        <translation>Se rechazó el apagado: %1</translation>
    </message>
</context>
<context>
    <name>norvaly::ExceptionHandler</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>No se puede escribir en %1</translation>
    </message>
    <message>
        <source>Unable to read %1</source>
        <translation>No se puede leer %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Error desconocido</translation>
    </message>
</context>
<context>
    <name>norvaly::SettingsWindow</name>
    <message>
        <source>&amp;Preview</source>
        <translation>&amp;Escuchar</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Detener</translation>
    </message>
    <message>
        <source>five minutes later</source>
        <translation>en cinco minutos</translation>
    </message>
    <message>
        <source>ten minutes later</source>
        <translation>en diez minutos</translation>
    </message>
    <message>
        <source>fifteen minutes later</source>
        <translation>en quince minutos</translation>
    </message>
    <message>
        <source>twenty minutes later</source>
        <translation>en veinte minutos</translation>
    </message>
    <message>
        <source>half an hour later</source>
        <translation>en media hora</translation>
    </message>
    <message>
        <source>one hour later</source>
        <translation>en una hora</translation>
    </message>
    <message>
        <source>two hours later</source>
        <translation>en dos horas</translation>
    </message>
    <message>
        <source>three hours later</source>
        <translation>en tres horas</translation>
    </message>
    <message>
        <source>four hours later</source>
        <translation>en cuatro horas</translation>
    </message>
    <message>
        <source>five hours later</source>
        <translation>en cinco horas</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message>
        <source>Power-off is held off: a program asks the desktop to stay awake.</source>
        <translation>Apagado aplazado: un programa pide al escritorio que siga activo.</translation>
    </message>
    <message>
        <source>Power-off is held off: %1.</source>
        <translation>Apagado aplazado: %1.</translation>
    </message>
    <message>
        <source>Your administrator has set the settings shown unavailable here.</source>
        <translation>Su administrador ha fijado los ajustes que aquí no están disponibles.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Sonido</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>You can configure the time you leave off, your computer will  power off
automatically (If you choose Never,  your computer will not  power off 
automatically after you leave off)</source>
        <translation>Elija tras cuánto tiempo de ausencia se apaga su equipo automáticamente
(si elige «Nunca», su equipo no se apagará automáticamente
cuando usted se ausente)</translation>
    </message>
    <message>
        <source>Power off:</source>
        <translation>Apagar:</translation>
    </message>
    <message>
        <source>Show countdown window while your computer power off one minute ago</source>
        <translation>Mostrar la cuenta atrás en el último minuto antes de apagar</translation>
    </message>
    <message>
        <source>Show system tray icon for easy access</source>
        <translation>Mostrar el icono en la bandeja del sistema para un acceso rápido</translation>
    </message>
    <message>
        <source>(If you hide system tray icon, press alt+s to show main window) </source>
        <translation>(Si oculta el icono, pulse Alt+S para mostrar la ventana principal) </translation>
    </message>
    <message>
        <source>Idle time cannot be measured on this desktop, so Norvaly will not power off.</source>
        <translation>La inactividad no se puede medir en este escritorio: Norvaly no apagará.</translation>
    </message>
    <message>
        <source>You can set the sound to play while your computer power off one minute ago</source>
        <translation>Elija el sonido que suena en el último minuto antes de apagar</translation>
    </message>
    <message>
        <source>Enable sound alarm</source>
        <translation>Activar la alarma sonora</translation>
    </message>
    <message>
        <source>Sound file</source>
        <translation>Archivo de sonido</translation>
    </message>
    <message>
        <source>Loop sound</source>
        <translation>Repetir el sonido</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Examinar...</translation>
    </message>
    <message>
        <source>Set volume level</source>
        <translation>Volumen</translation>
    </message>
    <message>
        <source>%1 Version %2 </source>
        <translation>%1 versión %2 </translation>
    </message>
    <message>
        <source>WebSite:  </source>
        <translation>Sitio web:  </translation>
    </message>
    <message>
        <source>Support Email:  </source>
        <translation>Correo de soporte:  </translation>
    </message>
    <message>
        <source>Show Main Window</source>
        <translation>Mostrar la ventana principal</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ocultar</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>MP3  Files{*.mp3} (*.mp3)</source>
        <translation>Archivos MP3 (*.mp3)</translation>
    </message>
    <message>
        <source>WAV Files{*.wav} (*.wav)</source>
        <translation>Archivos WAV (*.wav)</translation>
    </message>
    <message>
        <source>(Alt+S works here only in X11 windows: bind a desktop shortcut to norvaly --show)</source>
        <translation>(Alt+S solo funciona aquí en ventanas X11: asigne un atajo del escritorio a norvaly --show)</translation>
    </message>
    <message>
        <source>No tray on this desktop: start Norvaly again, or use its menu in the applications list</source>
        <translation>No hay bandeja en este escritorio: inicie Norvaly de nuevo o use su menú en la lista de aplicaciones</translation>
    </message>
    <message>
        <source>logind did not answer</source>
        <translation>logind no respondió</translation>
    </message>
    <message>
        <source>another user is logged in</source>
        <translation>hay otro usuario conectado</translation>
    </message>
    <message>
        <source>not allowed</source>
        <translation>no permitido</translation>
    </message>
    <message>
        <source>logind is not running</source>
        <translation>logind no se está ejecutando</translation>
    </message>
    <message>
        <source>logind does not offer it</source>
        <translation>logind no lo ofrece</translation>
    </message>
    <message>
        <source>another shutdown is already under way</source>
        <translation>ya hay otro apagado en curso</translation>
    </message>
    <message>
        <source>Power-off is held off by an application (Wayland).</source>
        <translation>Apagado aplazado por una aplicación (Wayland).</translation>
    </message>
    <message>
        <source>Power-off was refused: %1</source>
        <translation>Se rechazó el apagado: %1</translation>
    </message>
    <message>
        <source>Pause for 1 hour</source>
        <translation>Pausar 1 hora</translation>
    </message>
    <message>
        <source>Pause for 2 hours</source>
        <translation>Pausar 2 horas</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reanudar</translation>
    </message>
    <message>
        <source>Paused until %1</source>
        <translation>En pausa hasta las %1</translation>
    </message>
</context>
</TS>
