/*
 * Sample firmware for the demo job: an 87C51 at 11.0592 MHz that says
 * hello on its serial port at 9600 baud and then blinks an LED on P1.0,
 * counting the blinks on P2. Small enough to fit the smallest device type
 * (2 KB) and real enough to be worth programming and reading back.
 *
 * Build: firmware/build.sh (sdcc -mmcs51 --code-size 2048 blink.c; blink.ihx
 * as SDCC writes it, and blink.hex packed by packihx)
 */
#include <8051.h>

static const char Greeting[] = "velm demo: hello from the 87C51\r\n";

static void SerialInit(void)
{
    SCON = 0x50;   /* mode 1, receiver on */
    TMOD = 0x20;   /* timer 1, 8-bit auto-reload */
    TH1 = 0xFD;    /* 9600 baud at 11.0592 MHz */
    TR1 = 1;
    TI = 1;
}

static void SerialPut(char c)
{
    while (!TI)
        ;
    TI = 0;
    SBUF = c;
}

static void SerialText(const char *text)
{
    while (*text)
        SerialPut(*text++);
}

/* About a quarter of a second at 12 clocks per machine cycle. */
static void Delay(void)
{
    unsigned int outer;
    unsigned char inner;
    for (outer = 0; outer < 500; outer++)
        for (inner = 0; inner < 115; inner++)
            ;
}

void main(void)
{
    unsigned char blinks = 0;
    SerialInit();
    SerialText(Greeting);
    for (;;) {
        P1_0 = !P1_0;
        if (P1_0)
            P2 = ++blinks;
        Delay();
    }
}
