#pragma once

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The main window's controls, placed and captioned; every objectName is the control's name.
// Behaviour lives in frmMain.
struct MainWindowUi {
    // Builds every control on the window and sets the keyboard focus order.
    void setupUi(QWidget* window);

    QLabel* Label5;
    QGroupBox *Frame1, *Frame15, *Frame3, *Frame2, *Frame4, *Frame8, *Frame5, *Frame7, *Frame6,
        *Frame24, *Frame23;
    // Port panel
    QComboBox *ComboPort, *Combt, *StopBit, *Parity;
    QPushButton *cmdClosePort, *cmdOpenPort, *Command1;
    // Station
    QLineEdit* Slaveaddr;
    QPushButton *Command16, *Command38;
    // Temperatures
    QLineEdit *CH1, *CH2;
    QPushButton *Command8, *Command9, *Command12;
    // Offsets
    QPushButton *Command24, *Command3, *Command2, *Command13, *Command14, *Command19, *Command22;
    QLineEdit *just1, *just2;
    // Sensor type
    QPushButton *Command26, *Command27;
    QComboBox* sensor_type;
    // ID
    QLineEdit* random_ID;
    QPushButton* Command36;
    // Station address
    QPushButton *Command21, *Command20;
    QLineEdit* fhGPRSaddr;
    // Module baud rate
    QPushButton *Command6, *Command7;
    QComboBox* bt;
    // Module temperature
    QLineEdit* NtcTemp;
    QPushButton* Command25;
    // Stop bits and parity of the module
    QPushButton *Command64, *Command65, *Command60, *Command55;
    QComboBox *usart_stop, *usart_PS;
    // Monitor
    QPushButton* Command23;
    QPlainTextEdit* txtMonitor;
};
